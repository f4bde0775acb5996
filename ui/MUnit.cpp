#include "MUnit.h"

#include "Accessibility.h"
#include "AddCOMUnit.h"
#include "AnsiCodePage.h"
#include "ConfigFile.h"
#include "ConfigSave.h"
#include "Desktop.h"
#include "Look.h"
#include "Messages.h"
#include "PathLineEdit.h"
#ifdef Q_OS_WIN
#include "ThemedFrame.h"
#endif

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QMovie>
#include <QPaintEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyleOptionFocusRect>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#ifdef _WIN32
#include <vector>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "link-first.xpm"
#include "link-first@2x.xpm"
#include "maker_logo.xpm"
#include "maker_logo@2x.xpm"
#include "scada_logo.xpm"
#include "scada_logo@2x.xpm"

namespace {

const QString DefaultLogPath = QStringLiteral("C:\\");

// The working folder, however deep. Qt 5 asks Windows for it with room for 260 characters,
// and for a deeper one (Windows 10 with long paths, Wine) asks again with that same room: the
// answer is then never written, and Qt hands back a string of that length unwritten. POSIX:
// Qt asks with room for 4,096 bytes, and a deeper folder is asked again with room for any
// length. One the system cannot name at all is the empty string.
QString WorkingFolder()
{
#ifdef _WIN32
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD size = ::GetCurrentDirectoryW(DWORD(name.size()), name.data());
        if (size == 0)
            return {};
        if (size < name.size()) {
            QString folder = QString::fromWCharArray(name.data(), int(size));
            if (folder.size() >= 2 && folder[1] == QLatin1Char(':'))
                folder[0] = folder[0].toUpper(); // as Qt names a drive
            return QDir::fromNativeSeparators(folder);
        }
        name.resize(size); // the room asked for, its terminating zero counted
    }
#else
    QString folder = QDir::currentPath();
    if (folder.isEmpty()) {
        if (char *name = ::getcwd(nullptr, 0)) {
            if (name[0] == '/') // not "(unreachable)..."
                folder = QFile::decodeName(name);
            std::free(name);
        }
    }
    return folder;
#endif
}

// The file's path; where the system cannot name the folder, shortened, so that no wrong
// folder is ever named.
QString FilePath()
{
    const QString folder = WorkingFolder();
    const QString file = QLatin1String(ConfigFileName);
    return QDir::toNativeSeparators(folder.isEmpty() ? QString(QChar(0x2026)) + '/' + file
                                                     : QDir(folder).absoluteFilePath(file));
}

// The status bar draws its message this far in from its left and its right side.
constexpr int StatusMessageLeft = 6;
constexpr int StatusMessageRight = 12;

// Fusion draws the page control's frame with lines as long as the page is high, and the raster
// engine hands a line that long to a pool of threads, which the first paint would start (six
// threads, most of the program's). Drawn in bands, every line is short and every pixel the
// same, each drawn once.
class BandedFrameStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_FrameTabWidget) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // Eight rows of the screen's pixels: below the engine's threshold at any density.
        const qreal ratio = painter->device()->devicePixelRatioF();
        const int band = std::max(1, int(8 / ratio));
        const QRect frame = option->rect;
        // The outer bands reach beyond the frame: its lines straddle its edges.
        const QRect reach = frame.adjusted(-band, -band, band, band);
        for (const QRect &part : PaintedParts(painter, reach)) {
            for (int top = part.top(); top <= part.bottom(); top += band) {
                painter->save();
                painter->setClipRect(QRect(part.left(), top, part.width(), band) & part,
                                     Qt::IntersectClip);
                QProxyStyle::drawPrimitive(element, option, painter, widget);
                painter->restore();
            }
        }
    }

private:
    // The rectangles of area that the paint reaches. A band clipped to one of them is clipped
    // as a rectangle, which costs the engine less than a region of several, as a first paint
    // is clipped to the widget less its opaque children: a third less for this frame. Where
    // the density is not a whole number the region's edges fall between the painter's pixels:
    // there the whole area is banded.
    static QRegion PaintedParts(QPainter *painter, const QRect &area)
    {
        const QRegion painted = painter->paintEngine()->systemClip();
        const QTransform toDevice = painter->deviceTransform();
        if (painted.isEmpty() || toDevice.type() > QTransform::TxScale ||
            toDevice.m11() != std::round(toDevice.m11()))
            return area;
        return toDevice.inverted().map(painted) & area;
    }
};

// A label that takes the size of its text, as an auto-sized label does.
QLabel *PlaceLabel(QWidget *parent, const char *name, QPoint position)
{
    auto *label = Place<QLabel>(parent, name, QRect(position, QSize()));
    label->adjustSize();
    return label;
}

} // namespace

QString ComPortLine(const ComPortRec &port)
{
    const std::string line =
        "COM " + std::to_string(port.PortIndex + 1) + "-" + ValueName(BaudNames, port.BaudIndex) +
        "-" + std::to_string(port.DataBits) + "-" + ValueName(ParityNames, port.Parity) + "-" +
        std::to_string(port.StopBits) + "-" + ValueName(FlowNames, port.FlowControl) + "-" +
        "TimeOut=" + std::to_string(port.TimeoutMs) +
        " mc-TraceModeAddr=" + std::to_string(port.TraceModeAddr);
    return QString::fromStdString(line);
}

TForm1::TForm1(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      fileOps(&SystemFileOps())
{
    InstallAccessibleInterfaces(); // before any control asks for its interface
    setObjectName(QStringLiteral("Form1"));
    setFont(WindowFont());
    setFixedSize(472, 433);

    // Created bottom layer first: a later sibling paints over an earlier one.
    BuildHeader();
    BuildButtons();
    BuildPortsPage();
    BuildLogPath();
    SetTabOrder({SaveBut, ReadBut, ClearBut, PageControl1, COMList, AddBut0, EditBut0, DelBut0,
                 Box1, LogPathEdit});
    ConnectControls();
    // The selection in the list and in the path field shows whether the window is active.
    RepaintOnActivationOnly(this, {COMList, LogPathEdit});
    SetUpForDesktops();
    SetUpAccessibility();

    FormCreate();
}

void TForm1::BuildHeader()
{
    GIFF1 = Place<QLabel>(this, "GIFF1", {364, 2, 100, 82});
    GIFF1->setAutoFillBackground(true);
    GIFF1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The pictures drawn for the screen's density: sharp when Qt scales the window by 2.
    const qreal ratio = devicePixelRatioF();
    GIFF1Movie = new QMovie(PictureFor(":/link.gif", ratio), QByteArray(), GIFF1);
    GIFF1->setMovie(GIFF1Movie);
    // The animation's first picture, until the animation starts after the first frame:
    // reading the animation loads the GIF plugin and decodes, which would only delay the
    // window.
    GIFF1First = CompiledPicture(link_first, link_first_2x, ratio);
    GIFF1->installEventFilter(this);

    Shape1 = Place<QFrame>(this, "Shape1", {8, 2, 289, 83});
    Shape1->setFrameShape(QFrame::NoFrame);
    Shape1->setAutoFillBackground(true);
    QPalette white = Shape1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Shape1->setPalette(white);

    Image2 = Place<QLabel>(this, "Image2", {16, 4, 105, 81});
    Image2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image2->setPixmap(CompiledPicture(scada_logo, scada_logo_2x, ratio));
    Image1 = Place<QLabel>(this, "Image1", {208, 2, 175, 82});
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(CompiledPicture(maker_logo, maker_logo_2x, ratio));
}

void TForm1::BuildButtons()
{
    StatusBar1 = Place<QStatusBar>(this, "StatusBar1", {0, 414, 472, 19});
    StatusBar1->setSizeGripEnabled(false);

    SaveBut = Place<QPushButton>(this, "SaveBut", {8, 384, 457, 26});
    ReadBut = Place<QPushButton>(this, "ReadBut", {8, 352, 457, 25});
    ClearBut = Place<QPushButton>(this, "ClearBut", {8, 319, 457, 26});
}

void TForm1::BuildPortsPage()
{
    PageControl1 = Place<QTabWidget>(this, "PageControl1", {8, 88, 457, 193});
    // Fusion's frame drawn in bands, the windows style's in pieces; the page's controls keep
    // the application's style itself. Other styles are left as they are.
    const QString styleName = QApplication::style()->objectName();
    QStyle *style = nullptr;
    if (styleName.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
        style = new BandedFrameStyle(QStyleFactory::create(styleName));
#ifdef Q_OS_WIN
    else
        style = PiecewiseFrameStyle();
#endif
    if (style) {
        style->setParent(PageControl1);
        PageControl1->setStyle(style);
    }
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QString());

    COMList = Place<QListWidget>(TabSheet1, "COMList", {8, 6, 433, 91});
    COMList->setFont(ListFont());
    COMList->setSelectionMode(QAbstractItemView::SingleSelection);
    AddBut0 = Place<QPushButton>(TabSheet1, "AddBut0", {8, 108, 83, 25});
    EditBut0 = Place<QPushButton>(TabSheet1, "EditBut0", {197, 108, 83, 25});
    DelBut0 = Place<QPushButton>(TabSheet1, "DelBut0", {358, 108, 83, 25});
    Label1 = PlaceLabel(TabSheet1, "Label1", {296, 144});
    ComCountLabel = PlaceLabel(TabSheet1, "ComCountLabel", {432, 144});
    ComCountLabel->setText(QStringLiteral("0"));
    ComCountLabel->adjustSize();
}

void TForm1::BuildLogPath()
{
    Box1 = Place<QCheckBox>(this, "Box1", {8, 291, 137, 17});
    LogPathEdit = Place<PathLineEdit>(this, "LogPathEdit", {166, 288, 299, 21});
    LogPathEdit->setText(DefaultLogPath);
    LogPathEdit->setEnabled(false);
    // Qt counts UTF-16 units, the file's length field the path's bytes in the code page (up
    // to 65,535): a path that is short enough here may still be too long for the file, which
    // the Save answers.
    LogPathEdit->setMaxLength(65535);
}

void TForm1::ConnectControls()
{
    connect(SaveBut, &QPushButton::clicked, this, &TForm1::SaveButClick);
    connect(ReadBut, &QPushButton::clicked, this, &TForm1::ReadButClick);
    connect(ClearBut, &QPushButton::clicked, this, &TForm1::ClearButClick);
    connect(AddBut0, &QPushButton::clicked, this, &TForm1::AddBut0Click);
    connect(EditBut0, &QPushButton::clicked, this, &TForm1::EditBut0Click);
    connect(DelBut0, &QPushButton::clicked, this, &TForm1::DelBut0Click);
    // Enter presses the focused button as Space does, as on Windows.
    for (QPushButton *button : {AddBut0, EditBut0, DelBut0, ClearBut, ReadBut, SaveBut})
        button->installEventFilter(this);
    // Anywhere in the list, below its lines too, as a list box takes it.
    COMList->viewport()->installEventFilter(this);
    // toggled, not clicked: Read and Clear check and uncheck the box too.
    connect(Box1, &QCheckBox::toggled, this, &TForm1::Box1Click);
}

void TForm1::SetUpForDesktops()
{
    // As a plain list box shows a line longer than the box: cut at the edge, with no scroll
    // bar that could not reach its end anyway.
    COMList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    COMList->setTextElideMode(Qt::ElideNone);
    CentreOnScreen(this);
    HoldFixedSize(this);
}

void TForm1::SetUpAccessibility()
{
    // Controls that no label names, and the pictures, which show their words as pixels.
    const std::pair<QWidget *, TextKey> names[] = {{COMList, sPortListName},
                                                   {LogPathEdit, sLogPathName},
                                                   {Image2, sScadaLogoName},
                                                   {Image1, sMakerLogoName},
                                                   {GIFF1, sAnimationName}};
    for (const auto &[widget, key] : names)
        widget->setAccessibleName(UiText(key));

    // RefreshCOMList tells the new lines; not the list's model, which still talks while the
    // window is being destroyed.
    connect(COMList, &QListWidget::itemSelectionChanged, this, &TForm1::ShowCommandTargets);
    COMList->installEventFilter(this);
}

void TForm1::ShowCommandTargets()
{
    // The selected line, else the last one, as Edit and Delete choose.
    const QList<QListWidgetItem *> selected = COMList->selectedItems();
    QListWidgetItem *target =
        selected.isEmpty() ? COMList->item(COMList->count() - 1) : selected.first();
    const QString line = target ? target->text() : QString();
    EditBut0->setAccessibleDescription(line);
    DelBut0->setAccessibleDescription(line);
    // With nothing selected the focus mark, and so what a reader speaks, is on that last line
    // too: on any other it would promise a line that the next Edit or Delete does not take.
    if (selected.isEmpty() && target && COMList->currentItem() != target)
        COMList->setCurrentItem(target, QItemSelectionModel::NoUpdate);
}

void TForm1::FocusCommandTarget()
{
    // Not selected, so that a second Space on Delete, landing here, deletes nothing more;
    // RefreshCOMList has made the line that Edit and Delete take the current one.
    COMList->setFocus(Qt::OtherFocusReason);
}

bool TForm1::COMListEvent(QObject *watched, QEvent *event)
{
    if (watched == COMList && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const int row = COMList->currentRow();
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || row < 0)
            return false;
        // As a double-click on the line: selected first, so that Edit takes it.
        COMList->setCurrentRow(row);
        COMListDblClick();
        return true;
    }
    if (watched == COMList->viewport() && event->type() == QEvent::Paint && COMList->count() == 0 &&
        COMList->hasFocus()) {
        // An empty list shows its focus where its first line would be, as a list box does.
        QPainter painter(COMList->viewport());
        QStyleOptionFocusRect option;
        option.initFrom(COMList);
        option.rect = QRect(0, 0, COMList->viewport()->width(), 15);
        option.backgroundColor = COMList->palette().color(QPalette::Base);
        COMList->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, COMList);
    }
    return false;
}

void TForm1::FormCreate()
{
    ComCount = 0;
    ComPorts.clear();
    COMList->clear();

    setWindowTitle(UiText(sTitle));
    const std::pair<QAbstractButton *, TextKey> buttons[] = {
        {AddBut0, sAdd},      {EditBut0, sEdit},    {DelBut0, sDelete}, {ClearBut, sClearList},
        {ReadBut, sReadList}, {SaveBut, sSaveList}, {Box1, sEventLog}};
    for (const auto &[button, key] : buttons)
        button->setText(UiText(key));
    PageControl1->setTabText(PageControl1->indexOf(TabSheet1), UiText(sPortsTab));
    Label1->setText(UiText(sDeclaredPorts));
    Label1->adjustSize();

    ShowFileNotice();
    GIFF1Clock.start(); // the animation runs from here, its first picture shown already
}

void TForm1::StartAnimation()
{
    if (GIFF1Movie->state() != QMovie::NotRunning)
        return;
    GIFF1->removeEventFilter(this);
    GIFF1First = QPixmap();
    GIFF1Movie->start(); // decodes the first picture, the one shown already
    GIFF1Movie->setPaused(true);
    // The second picture comes when the first one's delay, counted from FormCreate, is over,
    // as if the animation had run from there.
    const qint64 wait = std::max<qint64>(0, GIFF1Movie->nextFrameDelay() - GIFF1Clock.elapsed());
    QTimer::singleShot(int(wait), GIFF1Movie, [this] {
        GIFF1Movie->jumpToNextFrame();
        GIFF1Movie->setPaused(false);
    });
}

void TForm1::ShowFileNotice()
{
    // The file that Save writes and Read reads, so that the user always sees which folder is
    // in use; a long path loses its middle, and the tooltip has it whole.
    const QString path = FilePath();
    const QString notice = UiText(sNotice).arg(path);
    const int room = StatusBar1->width() - StatusMessageLeft - StatusMessageRight;
    StatusBar1->showMessage(StatusBar1->fontMetrics().elidedText(notice, Qt::ElideMiddle, room));
    StatusBar1->setToolTip(path);
    StatusBar1->setAccessibleName(notice); // whole, as a reader speaks it
}

void TForm1::RefreshCOMList()
{
    COMList->clear();
    ComCountLabel->setText(QString::number(ComCount));
    ComCountLabel->adjustSize();
    const QFontMetrics metrics(COMList->font());
    for (const ComPortRec &port : ComPorts) {
        auto *item = new QListWidgetItem(ComPortLine(port), COMList);
        item->setSizeHint(QSize(metrics.horizontalAdvance(item->text()) + 4, 15));
    }
    ShowCommandTargets();
}

void TForm1::Box1Click()
{
    LogPathEdit->setEnabled(Box1->isChecked());
}

void TForm1::ClearButClick()
{
    ComCount = 0;
    ComPorts.clear();
    RefreshCOMList();
    Box1->setChecked(false);
    LogPathEdit->setPath(DefaultLogPath);
    ShowMessage(MessageKind::Information, UiText(sListCleared));
}

void TForm1::SaveButClick()
{
    ConfigData data;
    data.logOn = Box1->isChecked();
    if (data.logOn) // a path outside the code page comes out empty
        data.logPath = ToAnsi(LogPathEdit->text()).value_or(std::string());
    data.ports = ComPorts;

    const SaveOutcome outcome = SaveConfig(data, *fileOps);
    if (outcome.refusal)
        ShowMessage(MessageKind::Error, UiText(*outcome.refusal));
    else if (outcome.failure)
        ShowMessage(MessageKind::IoFailure, QString::fromStdString(outcome.failure->text));
    else
        ShowMessage(MessageKind::Information, UiText(sFileSaved));
}

void TForm1::ReadButClick()
{
    // Taken over only once the whole file has been read: a failed Read changes nothing.
    ConfigData data;
    if (const std::optional<IoError> error = ReadConfigFile(data, *fileOps)) {
        ShowMessage(MessageKind::IoFailure, QString::fromStdString(error->text));
        return;
    }

    Box1->setChecked(data.logOn);
    LogPathEdit->setPath(data.logOn ? FromAnsi(data.logPath) : DefaultLogPath);
    ComPorts = std::move(data.ports);
    ComCount = static_cast<std::uint8_t>(ComPorts.size());
    RefreshCOMList();
    if (ComCount > 0)
        ShowMessage(MessageKind::Information, UiText(sFileRead));
}

bool TForm1::ChooseEntry()
{
    const QModelIndexList selected = COMList->selectionModel()->selectedRows();
    EditIndex = selected.isEmpty() ? COMList->count() - 1 : selected.first().row();
    // Never a position outside the list, whatever the display holds.
    return EditIndex >= 0 && EditIndex < static_cast<int>(ComPorts.size());
}

void TForm1::AddBut0Click()
{
    if (ComCount > 32)
        return;
    ++ComCount;
    ResizeComPorts();
    AddMode = true;
    EditIndex = ComCount - 1;
    ComPorts[EditIndex] = ComPortRec{};
    PortDialog()->ShowAddForm();
    RefreshCOMList();
    if (EditIndex < ComCount) // kept, not cancelled
        FocusCommandTarget();
}

void TForm1::EditBut0Click()
{
    if (ComCount == 0)
        return;
    AddMode = false;
    if (!ChooseEntry())
        return;
    PortDialog()->ShowAddForm();
    RefreshCOMList();
    FocusCommandTarget();
}

TForm2 *TForm1::PortDialog()
{
    // Made at the first Add, or ahead of it where that pays (PreparePortDialog).
    if (!Form2)
        Form2 = new TForm2(this);
    return Form2;
}

void TForm1::PreparePortDialog()
{
#ifdef Q_OS_WIN
    // Under Windows the first showing of a dialog makes its native window and draws its
    // themed controls for the first time, which made the first Add about half again as slow
    // as the later ones under Wine. Both are done unseen while the user first looks at the
    // window. Elsewhere the first Add costs under 3 ms more, not worth the half a mebibyte
    // the dialog would hold from the start.
    if (Form2)
        return;
    MakeWindow(PortDialog());
    PortDialog()->grab();
#endif
}

void TForm1::DelBut0Click()
{
    if (ComCount == 0)
        return;
    if (!ChooseEntry())
        return;
    // Later entries move up one place, keeping their order.
    ComPorts.erase(ComPorts.begin() + EditIndex);
    --ComCount;
    RefreshCOMList();
    FocusCommandTarget();
}

void TForm1::COMListDblClick()
{
    EditBut0Click();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (COMListEvent(watched, event))
        return true;
    if (watched == GIFF1 && event->type() == QEvent::Paint &&
        GIFF1Movie->state() == QMovie::NotRunning) {
        // Drawn as the label draws a movie's picture, not as it draws a pixmap, which it
        // would smooth at a density between the pictures' two: the same pixels as once the
        // movie shows that picture.
        QPainter painter(GIFF1);
        GIFF1->style()->drawItemPixmap(&painter, GIFF1->contentsRect(), GIFF1->alignment(),
                                       GIFF1First);
        // Once the first frame is out, the program waits for the user.
        QMetaObject::invokeMethod(this, &TForm1::StartAnimation, Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, &TForm1::PreparePortDialog, Qt::QueuedConnection);
        return true;
    }
    if (watched == COMList->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        COMListDblClick();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QPushButton *>(watched);
        if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
