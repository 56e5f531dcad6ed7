#include "LineFile.h"

#include "FileStream.h"
#include "LineBreaks.h"

TLineFileWriter::TLineFileWriter(const std::string& FileName, const TFileWait& Wait)
    : file_(std::make_unique<TFileStream>(FileName, Wait))
{
}

// Defined here because unique_ptr needs the complete TFileStream to delete it.
TLineFileWriter::~TLineFileWriter() = default;

void TLineFileWriter::WriteLine(std::string_view Line)
{
    file_->Write(Line);
    file_->Write(kLineBreak);
}

void TLineFileWriter::WriteUnterminated(std::string_view Line)
{
    file_->Write(Line);
}

void TLineFileWriter::Close()
{
    file_->Close();
}
