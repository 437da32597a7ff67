#pragma once
// The directory tree and the file list over the DOS namespace.
#include "vcl/controls.h"
#include <QIcon>

class QTreeWidget;
class QTreeWidgetItem;
class QListWidget;

namespace vcl {

class OutlineWidget;
class OutlineSelection;

class TDirectoryOutline : public TControl {
public:
    explicit TDirectoryOutline(TComponent* owner);
    ~TDirectoryOutline() override;
    // Known as soon as the tree exists: the process's current drive and
    // directory.
    QChar Drive() const { return drive_; }
    // Ignores anything but A-Z/a-z and the present drive (any case);
    // otherwise makes the drive current (raising when it cannot be), takes
    // the directory the drive keeps as current, rebuilds and reports a change.
    void SetDrive(QChar letter);
    // Full path in lower case, "c:\" for a root.
    const QString& Directory() const { return directory_; }
    // The same path as the host spells it: on a file system that tells
    // "Foo" from "foo", only this one names the directory.
    const QString& ExactDirectory() const { return exact_; }
    // Changes into the directory (any drive; raising when it cannot); a
    // directory other than the present one rebuilds and reports a change.
    void SetDirectory(const QString& dir);
    void SetPictureLeaf(const QImage& img);
    const QImage& PictureLeaf() const { return leaf_; }
    bool DrawFocusRect() const { return drawFocusRect_; }
    void SetDrawFocusRect(bool v);
    QTreeWidget* Tree() const;

    // Fires exactly when the current directory changes: at the first build,
    // on a user's selection of another directory, on a drive change.
    TNotifyEvent OnChange;

    void WindowCreated() override;

private:
    friend class OutlineWidget;
    friend class OutlineSelection;
    void build();
    void fill(QTreeWidgetItem* item);
    void forget(QTreeWidgetItem* item);
    void refreshPicture(QTreeWidgetItem* item) const;
    QTreeWidgetItem* makeItem(const QString& path, const QString& name, bool look) const;
    QTreeWidgetItem* addItem(QTreeWidgetItem* parent, int index, const QString& path, const QString& name);
    // The user moves to another item: enter it, or raise and stay.
    void enter(QTreeWidgetItem* item);
    void itemExpanded(QTreeWidgetItem* item);
    void itemCollapsed(QTreeWidgetItem* item);
    void dropIfGone(QTreeWidgetItem* item);

    QChar drive_;
    QString exact_;       // the current directory as the host spells it
    QString directory_;   // exact_ in lower case
    QImage leaf_;
    QIcon leafIcon_, closedIcon_, openIcon_;
    bool drawFocusRect_ = false;
    bool building_ = false;
};

class TFileListBox : public TControl {
public:
    explicit TFileListBox(TComponent* owner);
    // The directory as the host spells it after changing into it.
    const QString& Directory() const { return directory_; }
    // A path equal to the present one (any case) changes nothing; otherwise
    // changes into it (raising when it cannot), re-reads and reports a change.
    // A path that ends in a pattern also sets the mask; one that ends in a
    // file's name selects that file after the reading.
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
    // Re-reads the names (only once the window exists): changes into the
    // directory, empties, adds the matches of every ";" piece, selects
    // nothing, reports a change.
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
