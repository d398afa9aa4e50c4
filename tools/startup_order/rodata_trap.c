/* Preloaded by startup_order.py into one start of Tarvel: once the host has opened App, App's
   read-only data is made unreadable, and the first read of each page is written down (its offset
   in App, 8 bytes, to the file named by TARVEL_TRAP_OUT) and then let through. Only the segment
   after App's code is watched: the one before it holds the dynamic linker's tables. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static uintptr_t watchedFrom;
static uintptr_t watchedTo;
static uintptr_t libraryBase;
static int outFile = -1;

static void onFault(int signal, siginfo_t* info, void* context) {
    (void)context;
    const uintptr_t address = (uintptr_t)info->si_addr;
    if (address < watchedFrom || address >= watchedTo) {
        /* Not ours: fault again with the default action. */
        struct sigaction plain;
        memset(&plain, 0, sizeof plain);
        plain.sa_handler = SIG_DFL;
        sigaction(signal, &plain, NULL);
        return;
    }
    const uintptr_t page = address & ~(uintptr_t)4095;
    mprotect((void*)page, 4096, PROT_READ);
    const uint64_t offset = page - libraryBase;
    if (write(outFile, &offset, sizeof offset) < 0) {
        /* Nothing to do from a signal handler. */
    }
}

static int endsWith(const char* text, const char* end) {
    const size_t length = strlen(text);
    const size_t endLength = strlen(end);
    return length >= endLength && strcmp(text + length - endLength, end) == 0;
}

static int findApp(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    (void)data;
    if (!endsWith(info->dlpi_name, "/libApp.so") && !endsWith(info->dlpi_name, "/App.framework/App")) {
        return 0;
    }
    int sawCode = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* header = &info->dlpi_phdr[i];
        if (header->p_type != PT_LOAD) {
            continue;
        }
        if (header->p_flags & PF_X) {
            sawCode = 1;
            continue;
        }
        if (sawCode && !(header->p_flags & PF_W)) {
            libraryBase = info->dlpi_addr;
            watchedFrom = (info->dlpi_addr + header->p_vaddr) & ~(uintptr_t)4095;
            watchedTo = (info->dlpi_addr + header->p_vaddr + header->p_memsz + 4095) & ~(uintptr_t)4095;
            return 1;
        }
    }
    return 0;
}

static void watch(void) {
    const char* out = getenv("TARVEL_TRAP_OUT");
    if (watchedTo || !out || !dl_iterate_phdr(findApp, NULL)) {
        return;
    }
    outFile = open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (outFile < 0) {
        return;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(SIGSEGV, &action, NULL);
    mprotect((void*)watchedFrom, watchedTo - watchedFrom, PROT_NONE);
}

/* The host opens App itself; App linked in is watched from the start. */
__attribute__((constructor)) static void watchLinked(void) { watch(); }

void* dlopen(const char* file, int mode) {
    static void* (*next)(const char*, int);
    if (!next) {
        next = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
    }
    void* handle = next(file, mode);
    if (handle) {
        watch();
    }
    return handle;
}
