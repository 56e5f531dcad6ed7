#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

// Answers every modal window that opens while it lives, the way a user would:
// hands it to Answer, which must close it. A modal window runs its own event
// loop, so the answer comes from a timer that looks for it there.
class TModalAnswerer {
public:
    explicit TModalAnswerer(std::function<void(QWidget&)> Answer);
    TModalAnswerer(const TModalAnswerer&) = delete;
    TModalAnswerer& operator=(const TModalAnswerer&) = delete;

    int Answered() const { return answered_; }

private:
    void Poll();

    std::function<void(QWidget&)> answer_;
    QTimer timer_;
    QPointer<QWidget> lastAnswered_;
    int answered_ = 0;
};
