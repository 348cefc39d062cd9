// Captures the platform logger's records for assertions. The logger keeps its sinks for
// the whole process, so one capturing sink is registered once and cleared per test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "kosu/diag/logger.h"

namespace kosu_test {

struct Record {
    int level;
    std::string function;
    std::string text;
};

class LogCapture {
public:
    // Registers (once) a sink with the given mask and forgets earlier records.
    explicit LogCapture(int mask = 127) {
        static State* state = [mask] {
            auto* s = new State;
            kosu::diag::Logger::SinkInfo info;
            info.mask = mask;
            info.sink = [s](const kosu::diag::LoggerEvent& e, const std::string& text) {
                std::lock_guard<std::mutex> lock(s->mutex);
                s->records.push_back({e.GetLevel(), e.GetFunction(), text});
            };
            kosu::diag::Logger::GetInstance()->AddSink(info, "test-capture");
            return s;
        }();
        m_State = state;
        Clear();
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        m_State->records.clear();
    }

    std::vector<Record> Records() const {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        return m_State->records;
    }

    std::vector<Record> Records(int level) const {
        std::vector<Record> out;
        for (auto& r : Records())
            if (r.level == level) out.push_back(r);
        return out;
    }

    // True when some record of the level (0 = any) contains the text.
    bool Has(const std::string& text, int level = 0) const {
        for (auto& r : Records())
            if ((level == 0 || r.level == level) && r.text.find(text) != std::string::npos) return true;
        return false;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Record> records;
    };
    State* m_State;
};

}  // namespace kosu_test
