// The decoder's seccomp filter. Anything not listed ends the process (SIGSYS): no open, no
// socket, no exec, no ptrace, no new process or thread, no signals to others, no executable
// memory. What is listed is what reading a JPEG file from a descriptor into a shared block
// needs: reading, the C library's heap, mapping the block's memory file, talking on the
// channel and ending.
#include "decoder/filter.h"

#include "decoder/channel.h"

#include <errno.h>
#include <fcntl.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>

#include <initializer_list>

namespace {

bool Allow(scmp_filter_ctx filter, int call)
{
    return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
}

bool Allow(scmp_filter_ctx filter, int call, scmp_arg_cmp condition)
{
    return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, condition) == 0;
}

bool AddRules(scmp_filter_ctx filter)
{
    using decoder_channel::kChannelFd;
    bool ok = true;
    // The picture's file and the channel: the only descriptors there are.
    for (int call : {SCMP_SYS(read), SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat)})
        ok = ok && Allow(filter, call);
    // fstat of a descriptor, as the C library asks it; never of a path.
    ok = ok && Allow(filter, SCMP_SYS(newfstatat), SCMP_A3(SCMP_CMP_EQ, AT_EMPTY_PATH));
    ok = ok && Allow(filter, SCMP_SYS(fcntl), SCMP_A1(SCMP_CMP_EQ, F_GETFL));
    ok = ok && Allow(filter, SCMP_SYS(recvmsg), SCMP_A0(SCMP_CMP_EQ, kChannelFd));
    ok = ok && Allow(filter, SCMP_SYS(sendmsg), SCMP_A0(SCMP_CMP_EQ, kChannelFd));
    // Memory, never executable.
    ok = ok && Allow(filter, SCMP_SYS(mmap), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    ok = ok && Allow(filter, SCMP_SYS(mprotect), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    for (int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise)})
        ok = ok && Allow(filter, call);
    // The CPU time it reports, the C library's locks, and the end.
    for (int call : {SCMP_SYS(getrusage), SCMP_SYS(futex), SCMP_SYS(rt_sigreturn), SCMP_SYS(exit), SCMP_SYS(exit_group)})
        ok = ok && Allow(filter, call);
    // The sanitizers report what they find on the standard error stream.
    if (decoder_channel::kSanitized) {
        ok = ok && Allow(filter, SCMP_SYS(write), SCMP_A0(SCMP_CMP_EQ, 2));
        for (int call : {SCMP_SYS(sigaltstack), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(getpid),
                 SCMP_SYS(gettid), SCMP_SYS(sched_yield), SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep), SCMP_SYS(prctl)})
            ok = ok && Allow(filter, call);
        // Their reports read the process's memory map where they can; here they cannot.
        for (int call : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(readlink), SCMP_SYS(stat), SCMP_SYS(access), SCMP_SYS(ioctl)})
            ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), call, 0) == 0;
        // Reading its limits, never setting them.
        ok = ok && Allow(filter, SCMP_SYS(prlimit64), SCMP_A2(SCMP_CMP_EQ, 0));
    }
    return ok;
}

}  // namespace

bool InstallDecoderFilter()
{
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (!filter)
        return false;
    const bool installed = AddRules(filter) && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return installed;
}
