#pragma once

#include "ui/common/SheetRouter.h"
#include "ui/home/DashboardViewModel.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>

class QDialog;
class QVBoxLayout;
class VektamorStore;
class LayoutRowWidget;
class PlainLabel;
class VkTextButton;

// The sheet behind "Edit layout": the blocks of the screen that was showing when it opened, in
// their order, hidden ones included, with arrows to move them, an eye to hide or show them,
// "Reset" and "Done". Every change goes to the store at once; the sheet keeps no copy of the order.
class VektamorLayoutView : public QWidget {
    Q_OBJECT
public:
    // "Done" accepts `dialog` when there is one.
    VektamorLayoutView(VektamorStore& store, QDialog* dialog = nullptr, QWidget* parent = nullptr);

    const QString& screen() const { return m_screen; }
    const QList<LayoutRow>& rows() const { return m_rows; }
    LayoutRowWidget* rowWidget(const QString& id) const;

    void moveUp(const QString& id) { move(id, -1); }
    void moveDown(const QString& id) { move(id, +1); }
    void toggleHidden(const QString& id);
    void reset();
    // A row dropped `rows` places below (negative: above) where it was picked up.
    void drop(const QString& id, int rows);

signals:
    void done();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fixScreen();
    void move(const QString& id, int offset);
    void refresh();

    VektamorStore& m_store;
    QPointer<QDialog> m_dialog;
    QString m_screen;
    QStringList m_defaults;
    QList<LayoutRow> m_rows;
    PlainLabel* m_heading = nullptr;
    VkTextButton* m_reset = nullptr;
    VkTextButton* m_done = nullptr;
    PlainLabel* m_hint = nullptr;
    QVBoxLayout* m_list;
    std::map<QString, LayoutRowWidget*> m_rowWidgets;
};

// The factory the root view's sheet router uses for the layout sheet.
SheetRouter::Factory layoutSheetFactory();

class QAbstractButton;

class LayoutRowWidget : public QWidget {
    Q_OBJECT
public:
    explicit LayoutRowWidget(QWidget* parent = nullptr);
    void setRow(const LayoutRow& row);
    QAbstractButton* upButton() const { return m_up; }
    QAbstractButton* downButton() const { return m_down; }
    QAbstractButton* eyeButton() const { return m_eye; }

signals:
    void upClicked();
    void downClicked();
    void eyeClicked();
    // The row was dragged by its handle and let go `dy` pixels from where it was picked up.
    void dropped(int dy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PlainLabel* m_label;
    QAbstractButton* m_up;
    QAbstractButton* m_down;
    QAbstractButton* m_eye;
    std::optional<QPointF> m_dragFrom; // in the parent's coordinates
};
