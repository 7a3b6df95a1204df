// Checks of what an unreadable file does: the superuser reads every file, so a test run as root
// acts as nobody for the length of the check (the effective user only, so that it can be taken
// back).
#pragma once

#include <unistd.h>

namespace fixture {

class EffectivelyNobody {
public:
    EffectivelyNobody()
    {
        if (geteuid() != 0)
            return;
        m_dropped = setegid(65534) == 0 && seteuid(65534) == 0;
        m_failed = !m_dropped;
    }
    ~EffectivelyNobody()
    {
        if (m_dropped && seteuid(0) == 0)
            (void)setegid(0);
    }
    EffectivelyNobody(const EffectivelyNobody&) = delete;
    EffectivelyNobody& operator=(const EffectivelyNobody&) = delete;
    bool Failed() const { return m_failed; }

private:
    bool m_dropped = false;
    bool m_failed = false;
};

}  // namespace fixture
