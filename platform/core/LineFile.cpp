#include "LineFile.h"

#include "LineBreaks.h"

void TLineFileWriter::WriteLine(std::string_view Line)
{
    file_.Write(Line);
    file_.Write(kLineBreak);
}

void TLineFileWriter::WriteUnterminated(std::string_view Line)
{
    file_.Write(Line);
}
