// What an installation action could not do. The actions go on after a failure, so one bad file does
// not stop the rest, but every failure is handed back so the wizard can show it instead of losing it.
#pragma once

#include <string>
#include <vector>

namespace dvr::installer {

enum class IssueKind {
    MissingSource,   // a file of the set is not on the medium
    CopyFailed,      // the copy itself failed
    FolderFailed,    // a folder could not be created
    SettingsFailed,  // a key of dvr.ini could not be written
    ShortcutFailed,  // a desktop, menu or autostart entry could not be written
    FileTimeFailed,  // the fixed file time could not be set
    StartFailed,     // a program could not be started
    Warning,         // done, but not as asked (for example a fallback drive)
};

struct InstallIssue {
    IssueKind kind;
    std::string path;    // the file or folder concerned
    std::string detail;  // the system's reason, in words
};

struct ActionReport {
    std::vector<InstallIssue> issues;

    // True when nothing failed (warnings do not count as failures).
    bool ok() const {
        for (const auto& issue : issues)
            if (issue.kind != IssueKind::Warning) return false;
        return true;
    }
    void Add(IssueKind kind, std::string path, std::string detail) {
        issues.push_back({kind, std::move(path), std::move(detail)});
    }
    void Append(const ActionReport& other) {
        issues.insert(issues.end(), other.issues.begin(), other.issues.end());
    }
};

}  // namespace dvr::installer
