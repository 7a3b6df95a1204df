// Records every message box shown while it lives, answering each with a fixed button.
#pragma once

#include "platform/base/msgbox.h"

#include <vector>

namespace fixture {

class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(int answer = IDOK)
    {
        m_previous = SetMessageBoxHook([this, answer](const MessageBoxRequest& request) {
            m_shown.push_back(request);
            return answer;
        });
    }
    ~MessageBoxRecorder() { SetMessageBoxHook(std::move(m_previous)); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    const std::vector<MessageBoxRequest>& shown() const { return m_shown; }

private:
    std::vector<MessageBoxRequest> m_shown;
    MessageBoxHandler m_previous;
};

}  // namespace fixture
