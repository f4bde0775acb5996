// A DLL of a name the program might ask for, planted by tst_loadpolicy in the current folder
// and on PATH.
extern "C" __declspec(dllexport) int KorvanePlanted()
{
    return 1;
}
