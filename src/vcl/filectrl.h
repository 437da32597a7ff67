#pragma once
// The directory tree and the file list over the DOS namespace.
#include "vcl/controls.h"

class QTreeWidget;
class QTreeWidgetItem;
class QListWidget;

namespace vcl {

class TDirectoryOutline : public TControl {
public:
    explicit TDirectoryOutline(TComponent* owner);
    ~TDirectoryOutline() override;
    // Known as soon as the tree exists: the process's current drive and
    // directory.
    QChar Drive() const { return drive_; }
    // Ignores non-letters and the present drive (any case); otherwise makes
    // the drive current (raising when it cannot be), takes its current
    // directory, rebuilds and reports a change.
    void SetDrive(QChar letter);
    // Full path in lower case, "c:\" for a root.
    const QString& Directory() const { return directory_; }
    void SetDirectory(const QString& dir);
    void SetPictureLeaf(const QImage& img);
    const QImage& PictureLeaf() const { return leaf_; }
    QTreeWidget* Tree() const;

    TNotifyEvent OnChange;

    void WindowCreated() override;

private:
    friend class OutlineWidget;
    void build();
    void fill(QTreeWidgetItem* item);
    QString pathOf(QTreeWidgetItem* item) const;
    void userSelected(QTreeWidgetItem* item);
    void itemExpanded(QTreeWidgetItem* item);

    QChar drive_;
    QString directory_;
    QImage leaf_;
    QImage closedFolder_, openFolder_;
    bool building_ = false;
};

class TFileListBox : public TControl {
public:
    explicit TFileListBox(TComponent* owner);
    // The directory as the host spells it after changing into it.
    const QString& Directory() const { return directory_; }
    // A path equal to the present one (any case) changes nothing; otherwise
    // changes into it (raising when it cannot), re-reads and reports a change.
    void SetDirectory(const QString& dir);
    const QString& Mask() const { return mask_; }
    // An equal text changes nothing; any other is stored and re-read.
    void SetMask(const QString& m);
    int ItemIndex() const;
    void SetItemIndex(int i);
    QStringList Items() const;
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int h);
    // The selected path: directory, a backslash unless it ends in one, the
    // item's text; empty when nothing is selected.
    QString FileName() const;
    // Re-reads the names; the first reading happens when the window exists.
    void Update();
    QListWidget* List() const;
    int readCount = 0;  // how many times the names were read

    TNotifyEvent OnChange;
    TKeyPressEvent OnKeyPress;

    void WindowCreated() override;
    bool widgetEvent(QObject* watched, QEvent* e) override;

private:
    QString directory_;
    QString mask_ = "*.*";
    int itemHeight_ = 16;
    bool loaded_ = false;
    bool filling_ = false;
};

}  // namespace vcl
