// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace intake {

// Paints one row of the file list: drag handle, language icon, the file's name, flexible space and
// the remove button at the right end. The remove button is a hit area of the row: pressing and
// releasing on it asks the model to remove the row's location.
class FileListDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileListDelegate)

public:
    struct RowGeometry {
        QRect handle;
        QRect icon;
        QRect name;
        QRect removeButton;
    };

    explicit FileListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where each element of a row sits, for a row drawn in rowRect with the given font.
    static RowGeometry rowGeometry(const QRect& rowRect, const QFont& font);

    // The icon asset as a pixmap fitted into 24 x 24, or a null pixmap when the asset is missing.
    QPixmap iconPixmap(const QString& name, qreal devicePixelRatio) const;

    // Forgets a press on a remove button whose release landed elsewhere.
    void cancelPress() { m_pressedRemove = QPersistentModelIndex(); }
    bool isPressingRemove() const { return m_pressedRemove.isValid(); }

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QPersistentModelIndex m_pressedRemove;
    mutable QHash<QString, QPixmap> m_icons;
};

} // namespace intake
