// A progress bar in two colours with a text over it: the filled part in the bar colour, the rest in
// the background colour, and the text (its own, or the percentage) centred over both, drawn in one
// colour over the filled part and in another over the empty part, so it changes colour exactly at
// the bar's edge. It repaints on a new position only when the filled width in pixels changes; an
// empty or inverted range shows the background alone.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace dvr::setup {

class TextProgressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit TextProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    // Stores the position; redraws at once only when the filled width changes. Returns the previous one.
    int SetPos(int position);
    int StepIt() { return SetPos(position_ + step_); }
    void SetShowText(bool show);
    void SetBarColour(QColor colour) { barColour_ = colour; }
    void SetBgColour(QColor colour) { bgColour_ = colour; }
    void SetTextColour(QColor colour) { textColour_ = colour; }  // over the empty part
    void SetText(const QString& text);

    int position() const { return position_; }
    QString text() const { return text_; }
    // The text drawn now: the own text, else the percentage.
    QString shownText() const;
    // The width of the filled part for the current position, 0 for an empty or inverted range.
    int FilledWidth() const;
    // How often the control has painted itself (for checks that a position causes no redraw).
    int paintCount() const { return paintCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double Fraction() const;

    int position_ = 0;
    int step_ = 1;
    int upper_ = 100;
    int lower_ = 0;
    QString text_;
    bool showText_ = true;
    int lastFilledWidth_ = -1;
    QColor barColour_;
    QColor bgColour_;
    QColor textColour_;       // over the empty part
    QColor textOverBarColour_;
    int paintCount_ = 0;
};

}  // namespace dvr::setup
