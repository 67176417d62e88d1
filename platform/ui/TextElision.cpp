/*
 * Elides a one-line QLabel by painting the label itself. apply makes a TextElision a direct child
 * and event filter of the label. eventFilter then takes over each Paint event while elides says
 * the label qualifies: it draws the style's widget background, then the text from shownText inside
 * the contents rect less margin and indent. shownText computes the width the same way, so it
 * returns what is painted, and the filter is always found again with findChild among the label's
 * direct children.
 */
#include "TextElision.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace tavrel {

TextElision::TextElision(QLabel* label, Qt::TextElideMode mode) : QObject(label), mode_(mode) {}

void TextElision::apply(QLabel* label, Qt::TextElideMode mode) {
    if (label == nullptr)
        return;
    // Calling apply again finds the filter already parented to the label and only switches its
    // mode, so repeated calls never stack filters.
    if (auto* existing = label->findChild<TextElision*>(QString(), Qt::FindDirectChildrenOnly)) {
        existing->mode_ = mode;
        label->update();
        return;
    }
    label->installEventFilter(new TextElision(label, mode));
    // The label may now be narrower than its text: that is what the ellipsis is for.
    label->setMinimumWidth(0);
    label->update();
}

bool TextElision::elides(const QLabel* label) {
    // Word wrap, a picture or several lines need QLabel's own layout, so these labels paint as
    // usual.
    if (label->wordWrap() || !label->pixmap().isNull() || label->text().contains('\n'))
        return false;
    // AutoText counts as plain only when mightBeRichText finds no markup, since drawItemText would
    // show the tags as characters.
    return label->textFormat() == Qt::PlainText ||
           (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
}

QString TextElision::shownText(const QLabel* label) {
    if (label == nullptr)
        return {};
    const auto* elision = label->findChild<TextElision*>(QString(), Qt::FindDirectChildrenOnly);
    if (elision == nullptr || !elides(label))
        return label->text();
    // Margin and indent come off both sides, as in eventFilter: contents 200 wide, margin 4 and
    // indent 10 leave 172. std::max turns a negative width into 0.
    const int width = label->contentsRect().width() - 2 * label->margin() - 2 * label->indent();
    return label->fontMetrics().elidedText(label->text(), elision->mode_, std::max(0, width));
}

bool TextElision::eventFilter(QObject* watched, QEvent* event) {
    auto* label = qobject_cast<QLabel*>(watched);
    // The check runs on every paint, as text, format or wrapping may change after apply; returning
    // false leaves the event to QLabel.
    if (event->type() != QEvent::Paint || label == nullptr || !elides(label))
        return false;
    QPainter painter(label);
    // Whatever a style sheet gives the label's background and frame, then the shortened text.
    QStyleOption option;
    option.initFrom(label);
    label->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, label);
    QRect area = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                -label->margin());
    if (label->indent() > 0)
        area.adjust(label->indent(), 0, -label->indent(), 0);
    label->style()->drawItemText(&painter, area, int(label->alignment()), label->palette(),
                                 label->isEnabled(), shownText(label), label->foregroundRole());
    // Consuming Paint stops QLabel drawing the whole text over the elided one.
    return true;
}

} // namespace tavrel
