#pragma once

#include "core_config.h"
#include "core_runtime.h"
#include "dns_listener.h"
#include "mixed_listener.h"
#include "start_profile.h"

#include <QObject>

#include <memory>
#include <string>

namespace tarvel::standin {

class Controller;

/// The running core: its configuration and state, its listeners and its controller.
class CoreApp : public QObject {
    Q_OBJECT
public:
    CoreApp(StartProfile profile, CoreConfig config, QObject* parent = nullptr);
    ~CoreApp() override;

    /// Opens the listeners, then (unless the profile says never) the controller. False with a
    /// message when the controller cannot be opened.
    bool start(std::string& error);

    [[nodiscard]] CoreRuntime& runtime() { return m_runtime; }
    [[nodiscard]] const StartProfile& profile() const { return m_profile; }
    [[nodiscard]] MixedListener& mixed() { return m_mixed; }
    [[nodiscard]] DnsListener& dns() { return m_dns; }
    [[nodiscard]] int configLoads() const { return m_loads; }

    /// Validates and loads a configuration document in place of the running one. Throws
    /// ConfigError (or YamlError) and keeps the running configuration on refusal.
    void load(const Json& document);

    /// Ends the process after `afterMs` with `code`.
    void exitSoon(int code, int afterMs);

private:
    void applyListeners();

    StartProfile m_profile;
    CoreRuntime m_runtime;
    DnsListener m_dns;
    MixedListener m_mixed;
    std::unique_ptr<Controller> m_controller;
    int m_loads = 1;
};

} // namespace tarvel::standin
