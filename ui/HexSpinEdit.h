#pragma once

#include <QAbstractSpinBox>

#include <functional>

// The value of the ASCII digit c in base (up to 16), or -1 when it is none.
int DigitValue(QChar c, int base);

// A byte-sized spin field that shows and takes its value in hexadecimal: upper case, no
// prefix, no leading zeros. Typing is not held to the range; the value is brought back into
// 0..FF when editing finishes (focus leaves or Enter is pressed).
class HexSpinEdit : public QAbstractSpinBox
{
    Q_OBJECT
    // What Qt's accessibility and other generic readers of a spin field look for.
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged USER true)
    Q_PROPERTY(int minimum READ minimum CONSTANT)
    Q_PROPERTY(int maximum READ maximum CONSTANT)
    Q_PROPERTY(int stepSize READ stepSize CONSTANT)
    Q_PROPERTY(int singleStep READ stepSize CONSTANT)

public:
    static constexpr int Minimum = 0;
    static constexpr int Maximum = 255;

    explicit HexSpinEdit(QWidget *parent = nullptr);

    // The text read as hexadecimal and brought into range.
    int value() const;
    void setValue(int value);
    int minimum() const { return Minimum; }
    int maximum() const { return Maximum; }
    int stepSize() const { return 1; }

    // The refused-key signal; the system beep unless a test counts refusals instead.
    void setBeep(std::function<void()> beep) { beep_ = std::move(beep); }

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;

    // A text's hexadecimal value: an empty text, a sign or any other character, or more than
    // eight significant digits count as 0.
    static quint32 ParseHex(const QString &text);

signals:
    // The value read from the text has changed, by a step, by typing or by setValue.
    void valueChanged(int value);

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void TextChanged();

    std::function<void()> beep_;
    int shown_ = Minimum;
};
