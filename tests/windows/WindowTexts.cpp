// Prints the names of the UI Automation elements of a top-level window, one a
// line in UTF-8, as a screen reader would read them: the end-to-end run reads
// the label's count this way, since Qt's controls are not windows of their own
// and Qt answers for them through UI Automation only.
//
// It uses UI Automation's flat functions (UiaNodeFromHandle, UiaFind), loaded
// at run time: they are what Wine implements of the client side, and MinGW-w64
// ships neither their declarations nor an import library.
//   trelvik_window_texts <window title>
#include <cstdio>
#include <string>
#include <windows.h>
#include <oleauto.h>

namespace {

// The parts of UI Automation's flat client interface this program calls, with
// the layouts of uiautomationcoreapi.h.
using THandleNode = void*;
using TPropertyId = int;
constexpr TPropertyId kNameProperty = 30005;
constexpr int kTrueCondition = 0;
constexpr int kTreeScopeElement = 1;
constexpr int kElementModeFull = 1;

struct TCondition {
    int Type;
};
struct TCacheRequest {
    TCondition* ViewCondition;
    int Scope;
    TPropertyId* Properties;
    int PropertyCount;
    int* Patterns;
    int PatternCount;
    int ElementMode;
};
struct TFindParams {
    int MaxDepth;
    BOOL FindFirst;
    BOOL ExcludeRoot;
    TCondition* FindCondition;
};

using TNodeFromHandle = HRESULT(WINAPI*)(HWND, THandleNode*);
using TNodeRelease = BOOL(WINAPI*)(THandleNode);
using TFind = HRESULT(WINAPI*)(THandleNode, TFindParams*, TCacheRequest*, SAFEARRAY**, SAFEARRAY**,
                               SAFEARRAY**);

// GetProcAddress's result, as the function type it is.
template <typename TFunction>
TFunction Function(HMODULE Module, const char* Name)
{
    return reinterpret_cast<TFunction>(reinterpret_cast<void*>(::GetProcAddress(Module, Name)));
}

std::string Utf8(const wchar_t* Text, UINT Length)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, Text, static_cast<int>(Length), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text, static_cast<int>(Length), bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

// A SAFEARRAY destroyed when it goes.
class TSafeArray {
public:
    TSafeArray() = default;
    ~TSafeArray()
    {
        if (array_ != nullptr) {
            ::SafeArrayDestroy(array_);
        }
    }
    TSafeArray(const TSafeArray&) = delete;
    TSafeArray& operator=(const TSafeArray&) = delete;
    SAFEARRAY** Out() { return &array_; }
    SAFEARRAY* Get() const { return array_; }

private:
    SAFEARRAY* array_ = nullptr;
};

// Every string among the found elements' cached values is a name: the other
// column holds the elements themselves.
void PrintNames(SAFEARRAY& Found)
{
    VARIANT* values = nullptr;
    if (FAILED(::SafeArrayAccessData(&Found, reinterpret_cast<void**>(&values)))) {
        return;
    }
    ULONG count = 1;
    for (UINT dimension = 0; dimension < Found.cDims; ++dimension) {
        count *= Found.rgsabound[dimension].cElements;
    }
    for (ULONG index = 0; index < count; ++index) {
        const VARIANT& value = values[index];
        if (value.vt == VT_BSTR && value.bstrVal != nullptr) {
            std::printf("%s\n", Utf8(value.bstrVal, ::SysStringLen(value.bstrVal)).c_str());
        }
    }
    ::SafeArrayUnaccessData(&Found);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: trelvik_window_texts <window title>\n");
        return 2;
    }
    const HWND window = ::FindWindowA(nullptr, argv[1]);
    if (window == nullptr) {
        std::fprintf(stderr, "no window named %s\n", argv[1]);
        return 1;
    }
    const HMODULE automation = ::LoadLibraryA("uiautomationcore.dll");
    if (automation == nullptr) {
        std::fprintf(stderr, "no uiautomationcore.dll\n");
        return 1;
    }
    const auto nodeFromHandle = Function<TNodeFromHandle>(automation, "UiaNodeFromHandle");
    const auto nodeRelease = Function<TNodeRelease>(automation, "UiaNodeRelease");
    const auto find = Function<TFind>(automation, "UiaFind");
    if (nodeFromHandle == nullptr || nodeRelease == nullptr || find == nullptr) {
        std::fprintf(stderr, "uiautomationcore.dll lacks the flat client functions\n");
        return 1;
    }
    if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        return 1;
    }
    int status = 1;
    THandleNode root = nullptr;
    if (HRESULT result = nodeFromHandle(window, &root); FAILED(result) || root == nullptr) {
        std::fprintf(stderr, "the window answers no UI Automation requests (%#lx)\n",
                     static_cast<unsigned long>(result));
    } else {
        TCondition every{kTrueCondition};
        TPropertyId name = kNameProperty;
        TCacheRequest request{&every, kTreeScopeElement, &name, 1, nullptr, 0, kElementModeFull};
        TFindParams params{-1, FALSE, FALSE, &every};
        TSafeArray found;
        TSafeArray offsets;
        TSafeArray structures;
        const HRESULT searched =
            find(root, &params, &request, found.Out(), offsets.Out(), structures.Out());
        if (FAILED(searched)) {
            std::fprintf(stderr, "UiaFind failed (%#lx)\n", static_cast<unsigned long>(searched));
        } else {
            if (found.Get() != nullptr) {
                PrintNames(*found.Get());
            }
            status = 0;
        }
        nodeRelease(root);
    }
    ::CoUninitialize();
    return status;
}
