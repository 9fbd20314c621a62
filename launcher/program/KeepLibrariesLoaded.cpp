// In the builds with the address sanitizer only: no library is ever unloaded. The OpenGL driver is
// otherwise unloaded at exit while memory it allocated is still pointed at from its own data, so the
// leak check that follows takes that memory for leaked, and it cannot even name the driver, whose
// code is gone by then. Kept loaded, the driver's memory is reachable and the check stays whole.
extern "C" int dlclose(void*)
{
    return 0;
}
