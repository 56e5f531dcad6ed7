// Qt's painting pool holds threads only while a handler of the program's own
// runs: they are there from its start, so that a repaint during a scan that
// has used the address space up finds them, and gone once it has returned,
// however it ended.
#include "Application.h"
#include "LabelAndButton.h"
#include "ModalAnswerer.h"

#include <QThread>
#include <QThreadPool>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace {

// The threads of Qt's global pool, which Qt names so.
int PooledThreads()
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "Thread (pooled)" ? 1 : 0;
    }
    return count;
}

// Qt has ended a pool thread once it is done with it; the system takes a
// moment more to remove it from the process.
int PooledThreadsOnceEnded()
{
    for (int tries = 0; tries < 500 && PooledThreads() > 0; ++tries) {
        QThread::msleep(10);
    }
    return PooledThreads();
}

struct HandlerCase {
    const char* name;
    bool throws;
};

class PaintingThreads : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(PaintingThreads, AreHeldWhileAHandlerRunsAndEndedAfterIt)
{
    const TModalAnswerer answerer([](QWidget& Modal) { Modal.close(); });
    QWidget form;
    auto* button = new TButton(&form);
    int during = 0;
    QObject::connect(button, &TButton::OnClick, [&] {
        during = PooledThreads();
        if (GetParam().throws) {
            throw std::runtime_error("out of room");
        }
    });

    button->click();

    EXPECT_EQ(during, QThreadPool::globalInstance()->maxThreadCount());
    EXPECT_EQ(PooledThreadsOnceEnded(), 0);
    EXPECT_EQ(answerer.Answered(), GetParam().throws ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Handlers, PaintingThreads,
                         ::testing::Values(HandlerCase{"Returning", false},
                                           HandlerCase{"Throwing", true}),
                         [](const auto& Info) { return std::string(Info.param.name); });

} // namespace
