/*
 * Polls from a zero-interval timer and hands the active modal window to the callback, unless it is
 * the one answered last.
 */
#include "ModalAnswerer.h"

#include <QApplication>

TModalAnswerer::TModalAnswerer(std::function<void(QWidget&)> Answer) : answer_(std::move(Answer))
{
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
}

void TModalAnswerer::Poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal == lastAnswered_) {
        return;
    }
    // Recorded before the call, so that an answer which runs an event loop of its own does not get
    // the same window answered again.
    lastAnswered_ = modal;
    ++answered_;
    answer_(*modal);
}
