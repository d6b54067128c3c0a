// A library a shell might preload into every program it starts: it turns the
// leak checker off (the runtime asks for this hook and takes its answer).
extern "C" int __lsan_is_turned_off()
{
    return 1;
}
