/*
 * Draws a twelve-spoke busy spinner. An 80 ms timer steps phase_ through 0 to 11 and repaints, and
 * paintEvent fades each spoke by how far it trails the phase. startAnimating and stopAnimating
 * switch the timer and visibility together, so the widget is hidden whenever it is stopped.
 */
#include "ActivityIndicatorView.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace tavrel {

ActivityIndicatorView::ActivityIndicatorView(QWidget* parent) : QLabel(parent) {
    timer_ = new QTimer(this);
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % 12;
        update();
    });
    hide();
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    timer_->start();
    show();
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    timer_->stop();
    hide();
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(Style style) {
    style_ = style;
    update();
}

void ActivityIndicatorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect().center();
    const double radius = std::min(width(), height()) / 2.0 - 1;
    const QColor base = style_ == Style::Gray ? QColor(110, 110, 110) : QColor(255, 255, 255);
    for (int i = 0; i < 12; ++i) {
        QColor c = base;
        // With phase_ 3, spoke 2 gets 11/11 (alpha 1.0) and spoke 3 gets 0 (alpha 0.15), so
        // brightness falls away going backwards from spoke 2.
        c.setAlphaF(0.15 + 0.85 * ((i + 12 - phase_) % 12) / 11.0);
        painter.setPen(QPen(c, std::max(1.5, radius / 5), Qt::SolidLine, Qt::RoundCap));
        // Spokes sit π/6 (30°) apart and run from half the radius out to its edge.
        const double a = i * M_PI / 6;
        painter.drawLine(centre + QPointF(std::cos(a), std::sin(a)) * radius * 0.5,
                         centre + QPointF(std::cos(a), std::sin(a)) * radius);
    }
}

} // namespace tavrel
