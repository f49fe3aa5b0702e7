# Shared settings for the project's own targets.

function(vk_own_code target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-error=deprecated-declarations)
    set_property(GLOBAL APPEND PROPERTY VK_OWN_TARGETS ${target})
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
    if(VK_UNITY)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        vk_unity_warnings(${name})
    endif()
endfunction()

# Files compiled together see each other's unnamed namespaces as GCC sees a header's: types from
# them in coroutine frames and members trip -Wsubobject-linkage, and the wider inlining brings out
# GCC 12's false bounds reports on std::string copies.
function(vk_unity_warnings name)
    target_compile_options(${name} PRIVATE
        $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage -Wno-array-bounds -Wno-stringop-overflow>)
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
    if(VK_UNITY)
        # Test files share most of their headers: compiled a few at a time they are parsed once.
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
        vk_unity_warnings(${name})
    endif()
    # One CTest entry per program: starting a Qt process per test case would cost more than the tests.
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# vk_link_closure(out target) sets `out` to every target `target` links, itself or through the
# libraries it links (aliases resolved).
function(vk_link_closure out target)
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
        foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(libraries ${current} ${property})
            if(libraries)
                list(APPEND pending ${libraries})
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# vk_precompile_headers() gives each of the project's own targets a precompiled header of the
# standard, Qt, coroutine and test headers its sources use most, chosen by what the target links.
# Parsing those headers was about half of each file's compile time. Called once every target is
# made; VK_PCH=OFF builds without them (to check that each file includes what it uses).
# With GCC, targets that would precompile the same headers with the same flags share one header:
# making one costs as much as compiling a few files, and most libraries and test programs had an
# identical copy of their neighbour's. GCC refuses a shared header whose flags do not match
# (-Winvalid-pch, which CMake adds, under -Werror), so a wrong match fails the build instead of
# going unnoticed.
function(vk_precompile_headers)
    if(NOT VK_PCH)
        return()
    endif()
    get_property(targets GLOBAL PROPERTY VK_OWN_TARGETS)
    # The targets that link least come first, so that a library shares the header of one it links.
    set(ordered)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY|SHARED_LIBRARY)$")
            continue()
        endif()
        # A precompiled header costs about as much as compiling three files: small targets (a
        # program's main, a benchmark) go without.
        get_target_property(sources ${target} SOURCES)
        list(FILTER sources INCLUDE REGEX "\\.cpp$")
        list(LENGTH sources source_count)
        if(source_count LESS 4)
            continue()
        endif()
        vk_link_closure(closure ${target})
        list(LENGTH closure closure_size)
        string(LENGTH "${closure_size}" digits)
        string(SUBSTRING "000000${closure_size}" ${digits} 6 sort_key)
        list(APPEND ordered "${sort_key}:${target}")
    endforeach()
    list(SORT ordered)
    foreach(entry ${ordered})
        string(REGEX REPLACE "^[0-9]+:" "" target "${entry}")
        get_target_property(type ${target} TYPE)
        vk_link_closure(closure ${target})
        set(headers <algorithm> <array> <chrono> <functional> <memory> <optional> <string> <vector>)
        if(Qt6::Core IN_LIST closure)
            list(APPEND headers <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QHash> <QList>
                <QObject> <QPointer> <QSet> <QString> <QStringList> <QTimer> <QVariant>)
        endif()
        if(QCoro6::Core IN_LIST closure)
            list(APPEND headers <qcoro/qcorotask.h>)
        endif()
        if(Qt6::Gui IN_LIST closure)
            list(APPEND headers <QColor> <QFont> <QImage> <QPainter>)
        endif()
        if(Qt6::Widgets IN_LIST closure)
            list(APPEND headers <QApplication> <QHBoxLayout> <QLabel> <QPushButton> <QVBoxLayout> <QWidget>)
        endif()
        if(GTest::gtest IN_LIST closure)
            list(APPEND headers <gtest/gtest.h>)
        endif()
        if(benchmark::benchmark IN_LIST closure)
            list(APPEND headers <benchmark/benchmark.h>)
        endif()
        if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            # Clang takes a precompiled header only with the very macros it was made with.
            target_precompile_headers(${target} PRIVATE ${headers})
            continue()
        endif()
        # What the header's compile depends on: the kind of target (position-independent code),
        # the headers, the target's own options (optimisation level, warnings) and the options the
        # libraries it links pass on (-pthread defines a macro the C library reads).
        get_target_property(options ${target} COMPILE_OPTIONS)
        set(passed_on)
        foreach(linked ${closure})
            if(TARGET ${linked})
                get_target_property(linked_options ${linked} INTERFACE_COMPILE_OPTIONS)
                if(linked_options)
                    list(APPEND passed_on ${linked_options})
                endif()
            endif()
        endforeach()
        list(REMOVE_DUPLICATES passed_on)
        list(SORT passed_on)
        string(MD5 key "${type}|${headers}|${options}|${passed_on}")
        get_property(donors GLOBAL PROPERTY VK_PCH_DONORS_${key})
        set(donor)
        foreach(candidate ${donors})
            get_target_property(candidate_type ${candidate} TYPE)
            get_target_property(candidate_waits ${candidate} MANUALLY_ADDED_DEPENDENCIES)
            if(candidate_waits AND target IN_LIST candidate_waits)
                continue()
            endif()
            # Sharing makes the target wait for the one that made the header: a library shares only
            # with one it links already, programs with any other program.
            if(candidate IN_LIST closure OR (type STREQUAL "EXECUTABLE" AND candidate_type STREQUAL "EXECUTABLE"))
                set(donor ${candidate})
                break()
            endif()
        endforeach()
        if(donor)
            target_precompile_headers(${target} REUSE_FROM ${donor})
        else()
            target_precompile_headers(${target} PRIVATE ${headers})
            set_property(GLOBAL APPEND PROPERTY VK_PCH_DONORS_${key} ${target})
        endif()
    endforeach()
endfunction()

# vk_require_no_widgets(target...) fails the configuration when a target links QtWidgets, itself or
# through any library it links: only the screens may.
function(vk_require_no_widgets)
    foreach(target ${ARGN})
        vk_link_closure(closure ${target})
        foreach(linked ${closure})
            if(linked MATCHES "^Qt6?::Widgets$")
                message(FATAL_ERROR "${target} links QtWidgets; only the screens may")
            endif()
        endforeach()
    endforeach()
endfunction()
