#pragma once

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

// A window manager's request to close the main form while a modal dialog (the
// save dialog) blocks it. Qt drops such a request before any event is sent, so
// the program would stay after the scan with nothing to show for the close.
// This filter sees the request first, on the X11 platform, and reports it; Qt
// still ignores it, and the dialog stays for the user to answer.
class TBlockedCloseRequests final : public QAbstractNativeEventFilter {
public:
    explicit TBlockedCloseRequests(std::function<void()> OnRequest);

    // The form whose close requests count; the main form.
    void Watch(QWidget* Form) { form_ = Form; }

    bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

private:
    std::function<void()> onRequest_;
    QPointer<QWidget> form_;
    std::uint32_t wmProtocols_ = 0;
    std::uint32_t wmDeleteWindow_ = 0;
};
