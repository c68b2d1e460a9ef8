// A library that the loader's test never puts beside the SimConnect.dll that needs it: it
// stands for the Visual C++ runtime the SDK's library needs and a machine may lack.
extern "C" __declspec(dllexport) int hmor_absent_runtime_call() { return 1; }
