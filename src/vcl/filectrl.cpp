#include "vcl/filectrl.h"
#include "rtl/dos.h"
#include "rtl/exception.h"
#include "rtl/sysutils.h"
#include "vcl/forms.h"
#include "vcl/props.h"
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>

namespace vcl {

namespace {
constexpr int kPathRole = Qt::UserRole + 1;  // exact DOS path of a tree item
constexpr int kReadRole = Qt::UserRole + 2;  // children read already

QChar upper(QChar c) { return c.toUpper(); }

QImage optionalArt(const QString& name, const QImage& fallback)
{
    if (!QFile::exists(":/pictures/" + name + ".art")) return fallback;
    return loadArt(name);
}

QIcon iconOf(const QImage& img)
{
    return QIcon(QPixmap::fromImage(TBitmap(img).TransparentImage()));
}

class FixedHeightDelegate : public QStyledItemDelegate {
public:
    FixedHeightDelegate(int h, QObject* parent) : QStyledItemDelegate(parent), height(h) {}
    QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override
    {
        return {QStyledItemDelegate::sizeHint(o, i).width(), height};
    }
    int height;
};
}  // namespace

// ---- directory tree ------------------------------------------------------------

class OutlineWidget : public QTreeWidget {
public:
    explicit OutlineWidget(TDirectoryOutline* o) : outline_(o)
    {
        setHeaderHidden(true);
        setRootIsDecorated(false);
        setUniformRowHeights(true);
        setIconSize(QSize(14, 14));
        setIndentation(12);
        setSelectionMode(QAbstractItemView::SingleSelection);
        connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) {
            Application->guard([&] { outline_->itemExpanded(i); });
        });
        connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
            if (outline_->building_ || !cur) return;
            Application->guard([&] { outline_->userSelected(cur); });
        });
    }

private:
    TDirectoryOutline* outline_;
};

TDirectoryOutline::TDirectoryOutline(TComponent* owner) : TControl(owner)
{
    auto& dos = rtl::Dos::instance();
    drive_ = dos.currentDrive();
    directory_ = rtl::LowerCase(dos.currentDirectory());
    setWidget(new OutlineWidget(this));
    Widget()->setAccessibleName("Directories");
    QImage leaf = optionalArt("PictureLeaf", QImage());
    closedFolder_ = optionalArt("FolderClosed", leaf);
    openFolder_ = optionalArt("FolderOpen", closedFolder_);
}

TDirectoryOutline::~TDirectoryOutline() = default;

QTreeWidget* TDirectoryOutline::Tree() const { return static_cast<QTreeWidget*>(Widget()); }

void TDirectoryOutline::SetPictureLeaf(const QImage& img)
{
    leaf_ = img;
}

void TDirectoryOutline::WindowCreated()
{
    // The first build reports a change, as every build does.
    build();
    fire(OnChange, this);
}

static QString joinPath(const QString& dir, const QString& name)
{
    return dir.endsWith('\\') ? dir + name : dir + '\\' + name;
}

void TDirectoryOutline::fill(QTreeWidgetItem* item)
{
    if (item->data(0, kReadRole).toBool()) return;
    item->setData(0, kReadRole, true);
    auto& dos = rtl::Dos::instance();
    const QString path = item->data(0, kPathRole).toString();
    const QStringList subs = dos.subdirectories(path);
    for (const QString& name : subs) {
        auto* child = new QTreeWidgetItem(item, {rtl::LowerCase(name)});
        const QString childPath = joinPath(path, name);
        child->setData(0, kPathRole, childPath);
        bool hasKids = dos.hasSubdirectories(childPath);
        child->setChildIndicatorPolicy(hasKids ? QTreeWidgetItem::ShowIndicator
                                               : QTreeWidgetItem::DontShowIndicatorWhenChildless);
        child->setIcon(0, iconOf(hasKids ? closedFolder_ : leaf_));
    }
    if (subs.isEmpty()) {
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
        if (item->parent()) item->setIcon(0, iconOf(leaf_));
    }
}

void TDirectoryOutline::itemExpanded(QTreeWidgetItem* item)
{
    bool was = building_;
    building_ = true;
    fill(item);
    if (item->childCount() > 0) item->setIcon(0, iconOf(openFolder_));
    building_ = was;
}

void TDirectoryOutline::build()
{
    building_ = true;
    QTreeWidget* t = Tree();
    t->clear();
    auto& dos = rtl::Dos::instance();
    // The exact spelling of the current directory drives the walk.
    const QString exact = dos.currentDirectory(upper(drive_));
    const QString root = exact.left(3);
    auto* item = new QTreeWidgetItem(t, {rtl::LowerCase(root)});
    item->setData(0, kPathRole, root);
    item->setIcon(0, iconOf(openFolder_));
    fill(item);
    item->setExpanded(true);
    const QStringList parts = exact.mid(3).split('\\', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount(); ++i)
            if (item->child(i)->data(0, kPathRole).toString().section('\\', -1) == part) next = item->child(i);
        if (!next) break;
        item = next;
        fill(item);
        if (item->childCount() > 0) {
            item->setExpanded(true);
            item->setIcon(0, iconOf(openFolder_));
        }
    }
    t->setCurrentItem(item);
    t->scrollToItem(item);
    building_ = false;
}

void TDirectoryOutline::userSelected(QTreeWidgetItem* item)
{
    const QString path = item->data(0, kPathRole).toString();
    if (rtl::LowerCase(path) == directory_) return;
    try {
        rtl::Dos::instance().changeDirectory(path);
    } catch (...) {
        // The tree stays on the directory it still is on.
        building_ = true;
        build();
        building_ = false;
        throw;
    }
    directory_ = rtl::LowerCase(path);
    itemExpanded(item);
    item->setExpanded(true);
    fire(OnChange, this);
}

void TDirectoryOutline::SetDirectory(const QString& dir)
{
    auto& dos = rtl::Dos::instance();
    dos.changeDirectory(dir);
    QString now = rtl::LowerCase(dos.currentDirectory(upper(dir.isEmpty() ? drive_ : dir[0])));
    if (now == directory_) return;
    if (!dir.isEmpty() && dir.size() > 1 && dir[1] == ':') drive_ = dir[0];
    directory_ = now;
    build();
    fire(OnChange, this);
}

void TDirectoryOutline::SetDrive(QChar letter)
{
    const QChar u = upper(letter);
    if (u < 'A' || u > 'Z') return;
    if (u == upper(drive_)) return;
    auto& dos = rtl::Dos::instance();
    dos.setCurrentDrive(u);
    drive_ = letter;
    directory_ = rtl::LowerCase(dos.currentDirectory(u));
    build();
    fire(OnChange, this);
}

// ---- file list -------------------------------------------------------------------

TFileListBox::TFileListBox(TComponent* owner) : TControl(owner)
{
    auto* l = new QListWidget();
    l->setUniformItemSizes(true);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setItemDelegate(new FixedHeightDelegate(itemHeight_, l));
    l->setAccessibleName("Files");
    setWidget(l);
    watch(l->viewport());
    directory_ = rtl::Dos::instance().currentDirectory();
    QObject::connect(l, &QListWidget::itemSelectionChanged, l, [this] {
        if (filling_) return;
        Application->guard([this] { fire(OnChange, this); });
    });
}

QListWidget* TFileListBox::List() const { return static_cast<QListWidget*>(Widget()); }

void TFileListBox::SetItemHeight(int h)
{
    itemHeight_ = h;
    static_cast<FixedHeightDelegate*>(List()->itemDelegate())->height = h;
    List()->doItemsLayout();
}

void TFileListBox::WindowCreated()
{
    loaded_ = true;
    Update();
}

void TFileListBox::SetDirectory(const QString& dir)
{
    if (dir.compare(directory_, Qt::CaseInsensitive) == 0) return;
    auto& dos = rtl::Dos::instance();
    const QString full = dos.expand(dir);
    dos.changeDirectory(full);
    if (full.size() > 1 && full[1] == ':' && upper(full[0]) != dos.currentDrive()) dos.setCurrentDrive(full[0]);
    directory_ = dos.currentDirectory();
    if (loaded_) Update();
}

void TFileListBox::SetMask(const QString& m)
{
    if (m == mask_) return;
    mask_ = m;
    if (loaded_) Update();
}

void TFileListBox::Update()
{
    auto& dos = rtl::Dos::instance();
    ++readCount;
    filling_ = true;
    QListWidget* l = List();
    QStringList names;
    try {
        dos.changeDirectory(directory_);
        l->clear();
        names = dos.listMatching(directory_, mask_);
    } catch (...) {
        filling_ = false;
        throw;
    }
    l->addItems(names);
    l->setCurrentRow(-1);
    l->clearSelection();
    filling_ = false;
    fire(OnChange, this);
}

int TFileListBox::ItemIndex() const
{
    QListWidget* l = List();
    int row = l->currentRow();
    if (row < 0 || !l->item(row)->isSelected()) return -1;
    return row;
}

void TFileListBox::SetItemIndex(int i)
{
    QListWidget* l = List();
    if (i < 0 || i >= l->count()) {
        l->setCurrentRow(-1);
        l->clearSelection();
        return;
    }
    l->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
}

QStringList TFileListBox::Items() const
{
    QStringList out;
    for (int i = 0; i < List()->count(); ++i) out << List()->item(i)->text();
    return out;
}

QString TFileListBox::FileName() const
{
    int i = ItemIndex();
    if (i < 0) return {};
    return joinPath(directory_, List()->item(i)->text());
}

bool TFileListBox::widgetEvent(QObject* watched, QEvent* e)
{
    if (watched == List()->viewport() && e->type() == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton && List()->itemAt(me->position().toPoint())) fire(OnDblClick, this);
        return false;
    }
    if (watched == Widget() && e->type() == QEvent::KeyPress && OnKeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        QString t = ke->text();
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) t = "\r";
        if (t.size() == 1 && t[0].unicode() < 256) {
            char key = char(t[0].unicode());
            OnKeyPress(this, key);
        }
        return false;
    }
    return TControl::widgetEvent(watched, e);
}

void registerFileCtrlClasses(ClassRegistry& r)
{
    using namespace props;
    ClassInfo outline{"TDirectoryOutline", "TControl", control<TDirectoryOutline>(), {}, {}};
    outline.properties = {
        {"Options", [](TComponent* c, const Value& v) {
             auto* t = static_cast<TDirectoryOutline*>(c)->Tree();
             for (const QString& o : v.set()) {
                 if (o != "ooDrawFocusRect" && o != "ooDrawTreeRoot" && o != "ooStretchBitmaps")
                     v.fail("unknown option in");
                 if (o == "ooDrawTreeRoot") t->setRootIsDecorated(true);
             }
         }},
        {"TextCase", ignored()},
        {"PictureLeaf", [](TComponent* c, const Value& v) { static_cast<TDirectoryOutline*>(c)->SetPictureLeaf(picture(v)); }},
    };
    outline.events = {{"OnChange", event(&TDirectoryOutline::OnChange)}};
    r.add(outline);

    ClassInfo list{"TFileListBox", "TControl", control<TFileListBox>(), {}, {}};
    list.properties = {
        {"Mask", text(&TFileListBox::SetMask)},
        {"ItemHeight", integer(&TFileListBox::SetItemHeight)},
    };
    list.events = {{"OnChange", event(&TFileListBox::OnChange)},
                   {"OnKeyPress", event(&TFileListBox::OnKeyPress)}};
    r.add(list);
}

}  // namespace vcl
