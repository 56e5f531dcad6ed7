#include "SystemDialogs.h"

// A Linux desktop's own dialog (a portal's, GTK's) may read every file of a
// folder it lists, and the program's folders include /proc: the window keeps
// Qt's own dialog there.
bool HasSystemSaveDialog()
{
    return false;
}

std::optional<std::string> RunSystemSaveDialog(std::uintptr_t /*Owner*/,
                                               const std::string& /*FileName*/,
                                               const std::string& /*Filter*/)
{
    return std::nullopt;
}
