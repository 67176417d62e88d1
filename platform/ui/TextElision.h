#pragma once

#include <QObject>
#include <QString>

class QLabel;

namespace tavrel {

// Draws a one-line label's text elided ("…") when it does not fit, leaving text() whole so code
// and tests still read what was set. Labels with rich text, word wrap or a picture paint as usual.
class TextElision : public QObject {
    Q_OBJECT
  public:
    // Elides `label` from now on (again: only the mode changes). The filter lives on the label.
    static void apply(QLabel* label, Qt::TextElideMode mode = Qt::ElideRight);

    // The text as the label shows it at its present size and font.
    static QString shownText(const QLabel* label);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit TextElision(QLabel* label, Qt::TextElideMode mode);
    static bool elides(const QLabel* label);

    Qt::TextElideMode mode_;
};

} // namespace tavrel
