#pragma once

#include "DataUnit.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QString>
#include <QWidget>

class FileOps;
class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QMovie;
class QPushButton;
class QStatusBar;
class QTabWidget;
class PathLineEdit;
class TForm2;

// One line of the port list, e.g. "COM 1-9600-8-None-1-No CTRL-TimeOut=200 mc-TraceModeAddr=0".
QString ComPortLine(const ComPortRec &port);

// The main window: the port list, the event-log option and the file commands.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);

    // The file layer under Save and Read; tests put one in that fails on demand.
    void setFileOps(FileOps &ops) { fileOps = &ops; }

    void RefreshCOMList();

    void FormCreate();
    void Box1Click();
    void ClearButClick();
    void SaveButClick();
    void ReadButClick();
    void AddBut0Click();
    void EditBut0Click();
    void DelBut0Click();
    void COMListDblClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The constructor's parts, by what each builds.
    void BuildHeader();
    void BuildButtons();
    void BuildPortsPage();
    void BuildLogPath();
    void ConnectControls();

    // The list display and the window's place and size as the common desktops need them.
    void SetUpForDesktops();
    void ShowFileNotice();
    // Names and keys for screen readers and the keyboard alone.
    void SetUpAccessibility();
    // Tells on Edit and Delete, and by the list's focus mark, which line they will take.
    void ShowCommandTargets();
    // Moves the focus to the list after a command, onto the line the next one will take.
    void FocusCommandTarget();
    // Enter on a line, and the focus mark of an empty list.
    bool COMListEvent(QObject *watched, QEvent *event);
    // The port dialog that Add and Edit show, made when first needed.
    TForm2 *PortDialog();
    // Makes the port dialog ahead of the first Add, once the window is on the screen.
    void PreparePortDialog();
    // The animation, read once the window has painted its first picture; it moves on when
    // that picture's delay is over.
    void StartAnimation();

    // Sets EditIndex to the entry that Edit and Delete work on, the selected line or else the
    // last one, and tells whether that entry exists.
    bool ChooseEntry();

    TForm2 *Form2 = nullptr;
    FileOps *fileOps;

    QLabel *GIFF1;
    QPixmap GIFF1First; // the animation's first picture, until the movie shows it
    QMovie *GIFF1Movie;
    QElapsedTimer GIFF1Clock;
    QFrame *Shape1;
    QLabel *Image2;
    QLabel *Image1;
    QStatusBar *StatusBar1;
    QPushButton *SaveBut;
    QPushButton *ReadBut;
    QPushButton *ClearBut;
    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    QCheckBox *Box1;
    PathLineEdit *LogPathEdit;
    QListWidget *COMList;
    QPushButton *AddBut0;
    QPushButton *EditBut0;
    QPushButton *DelBut0;
    QLabel *Label1;
    QLabel *ComCountLabel;
};
