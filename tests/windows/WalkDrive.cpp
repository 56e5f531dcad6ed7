// Walks a directory with the program's own walker and writes the listing file,
// as a scan does: trelvik_walk_drive <dir> <listing file>.
#include "Errors.h"
#include "LineList.h"
#include "ListDirectory.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: trelvik_walk_drive <dir> <listing file>\n", stderr);
        return 2;
    }
    try {
        TStringList listing;
        ListDirectory(argv[1], "", listing);
        listing.SaveToFile(argv[2]);
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
