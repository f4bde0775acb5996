#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

class HexSpinEdit;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Integer text as the time-out field takes it: leading blanks, then an optional sign and
// decimal digits, or a hexadecimal number after "$", "x" or "0x"; the digits run to the end
// and the value fits 32 signed bits. Nothing for any other text.
std::optional<std::int32_t> StrToInt(const QString &text);
// The stored time-out: the number brought into 0..65535, or 1000 for text that is none.
std::uint16_t TimeoutFromText(const QString &text);

// The modal dialog that edits ComPorts[EditIndex].
class TForm2 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);

    // Shows the dialog for ComPorts[EditIndex] and returns once it has closed.
    void ShowAddForm();

    void FormCreate();
    void OkButClick();
    void CancelButClick();
    void FormClose();

protected:
    void done(int result) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Labels each field for screen readers; nothing changes on the screen.
    void SetUpAccessibility();
    // Drops the entry that Add appended; nothing when an existing entry is edited.
    void DropAddedEntry();

    bool OkPressed = false;
    bool CancelPressed = false;

    QComboBox *BR;
    QComboBox *P;
    QComboBox *SB;
    QPushButton *OkBut;
    QPushButton *CancelBut;
    QComboBox *DB;
    QComboBox *FlowCTRLbox;
    QComboBox *ComNum;
    HexSpinEdit *NetworkEdit;
    QLineEdit *TimeoutEdit;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QLabel *Label5;
    QLabel *Label6;
    QLabel *Label7;
    QLabel *Label9;
};
