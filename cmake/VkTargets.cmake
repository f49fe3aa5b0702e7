# Shared settings for the project's own targets.

function(vk_own_code target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-error=deprecated-declarations)
endfunction()

# vk_sources(out dir...) sets `out` to every .cpp and .h in the folders (not recursive).
function(vk_sources out)
    set(sources)
    foreach(dir ${ARGN})
        file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
        list(APPEND sources ${found})
    endforeach()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# vk_library(name DIRS dir...) builds the sources of the given folders into a static library.
function(vk_library name)
    cmake_parse_arguments(ARG "" "" "DIRS" ${ARGN})
    vk_sources(sources ${ARG_DIRS})
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    vk_own_code(${name})
endfunction()

# vk_test(name DIRS dir... LIBS ...) builds the sources of the folders into one GoogleTest program
# registered with CTest; its main() comes from vk_test_main_qt in LIBS.
function(vk_test name)
    cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
    vk_sources(sources ${ARG_DIRS})
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    vk_own_code(${name})
    # Test code needs no heavy optimisation, and -O1 builds it in half the time of the library
    # level (the libraries and benchmarks keep the build type's own level).
    target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-O1>)
    # One CTest entry per program: starting a Qt process per test case would cost more than the tests.
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# vk_require_no_widgets(target...) fails the configuration when a target links QtWidgets, itself or
# through any library it links: only the screens may.
function(vk_require_no_widgets)
    foreach(target ${ARGN})
        set(pending ${target})
        set(seen)
        while(pending)
            list(POP_FRONT pending current)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" current "${current}")
            if(NOT TARGET "${current}" OR current IN_LIST seen)
                continue()
            endif()
            list(APPEND seen ${current})
            get_target_property(aliased ${current} ALIASED_TARGET)
            if(aliased)
                list(APPEND pending ${aliased})
                continue()
            endif()
            if(current MATCHES "^Qt6?::Widgets$")
                message(FATAL_ERROR "${target} links QtWidgets; only the screens may")
            endif()
            foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
                get_target_property(libraries ${current} ${property})
                if(libraries)
                    list(APPEND pending ${libraries})
                endif()
            endforeach()
        endwhile()
    endforeach()
endfunction()
