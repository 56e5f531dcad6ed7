// Prints the names of the accessible objects of a top-level window, one a
// line in UTF-8, as a screen reader would read them (through MSAA, which Qt
// answers for its widgets): the end-to-end run reads the label's count this
// way, since Qt's controls are not windows of their own.
//   trelvik_window_texts <window title>
#include <cstdio>
#include <memory>
#include <oleacc.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// Releases a COM interface when it goes.
struct TRelease {
    void operator()(IUnknown* Object) const { Object->Release(); }
};
using TAccessible = std::unique_ptr<IAccessible, TRelease>;

// A VARIANT cleared when it goes.
class TVariant {
public:
    TVariant() { ::VariantInit(&value_); }
    ~TVariant() { ::VariantClear(&value_); }
    TVariant(const TVariant&) = delete;
    TVariant& operator=(const TVariant&) = delete;
    VARIANT& Value() { return value_; }

private:
    VARIANT value_;
};

std::string Utf8(const wchar_t* Text, UINT Length)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, Text, static_cast<int>(Length), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text, static_cast<int>(Length), bytes.data(), size, nullptr,
                          nullptr);
    return bytes;
}

void PrintName(IAccessible& Object, VARIANT Child)
{
    BSTR name = nullptr;
    if (SUCCEEDED(Object.get_accName(Child, &name)) && name != nullptr) {
        std::printf("%s\n", Utf8(name, ::SysStringLen(name)).c_str());
        ::SysFreeString(name);
    }
}

void PrintTree(IAccessible& Object, int Depth)
{
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    PrintName(Object, self);
    long count = 0;
    if (Depth > 20 || FAILED(Object.get_accChildCount(&count)) || count <= 0) {
        return;
    }
    std::vector<TVariant> children(static_cast<std::size_t>(count));
    std::vector<VARIANT> raw(static_cast<std::size_t>(count));
    long obtained = 0;
    if (FAILED(::AccessibleChildren(&Object, 0, count, raw.data(), &obtained))) {
        return;
    }
    for (long index = 0; index < obtained; ++index) {
        VARIANT& child = children[static_cast<std::size_t>(index)].Value();
        child = raw[static_cast<std::size_t>(index)];
        if (child.vt == VT_DISPATCH && child.pdispVal != nullptr) {
            IAccessible* accessible = nullptr;
            if (SUCCEEDED(child.pdispVal->QueryInterface(IID_IAccessible,
                                                         reinterpret_cast<void**>(&accessible)))) {
                const TAccessible owned(accessible);
                PrintTree(*owned, Depth + 1);
            }
        } else if (child.vt == VT_I4) {
            PrintName(Object, child);
        }
    }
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
    if (FAILED(::CoInitialize(nullptr))) {
        return 1;
    }
    IAccessible* root = nullptr;
    const HRESULT result = ::AccessibleObjectFromWindow(
        window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible, reinterpret_cast<void**>(&root));
    if (FAILED(result) || root == nullptr) {
        std::fprintf(stderr, "the window answers no accessibility requests\n");
        ::CoUninitialize();
        return 1;
    }
    {
        const TAccessible owned(root);
        PrintTree(*owned, 0);
    }
    ::CoUninitialize();
    return 0;
}
