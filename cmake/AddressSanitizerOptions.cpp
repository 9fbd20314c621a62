// In the builds with the address sanitizer only, linked into every program: the options each starts
// with, which ASAN_OPTIONS can still change.
//
// intercept_tls_get_addr=0: this runtime takes a loaded library's thread-local block for one with
// an old C library's header whenever the block happens to begin 16 bytes into a page. The leak check
// at exit then scans the two words before it as a range and dies ("Tracer caught signal 11") now and
// then, after a run that passed. Without it the check still scans every thread's stack and static
// thread-local data; only the blocks of libraries loaded while running go unscanned.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
