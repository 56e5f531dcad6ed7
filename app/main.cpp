/*
 * Calls ConfineThreadMemory before constructing the application, then initializes it, creates
 * Form1 and runs it.
 */
#include "Application.h"
#include "Form.h"
#include "ProcessMemory.h"
#include "Unit1.h"

int main(int argc, char* argv[])
{
    ConfineThreadMemory();
    TApplication application(argc, argv);
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
    return 0;
}
