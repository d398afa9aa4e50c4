#include "platform/other_hosts/windows_system_proxy.h"

#include "base/detached.h"

#include <QFile>

namespace tarvel {

const QString WindowsSystemProxy::kSettingsKey =
    QStringLiteral("HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

namespace {
QString q(const QString& text) {
    return QLatin1Char('\'') + powerShellSingleQuoted(text) + QLatin1Char('\'');
}
} // namespace

WindowsSystemProxy::WindowsSystemProxy(QString backupPath, LogonRepairEntry repair, std::shared_ptr<ProcessRunner> runner,
                                       Log log, QString powershell)
    : m_backupPath(std::move(backupPath)), m_repair(std::move(repair)), m_runner(std::move(runner)),
      m_log(std::move(log)), m_powershell(std::move(powershell)) {}

std::optional<SystemProxyBackup> WindowsSystemProxy::readBackup() const {
    QFile file(m_backupPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const Json json = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    SystemProxyBackup backup{SystemProxySettings::fromJson(json), std::nullopt};
    if (const auto it = json.find("ours"); it != json.end() && it->is_string()) {
        backup.ours = QString::fromStdString(it->get<std::string>());
    }
    return backup;
}

QString WindowsSystemProxy::readScript() {
    const QString policyKey = QStringLiteral("HKLM:\\Software\\Policies\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    const QString machineEnv = QStringLiteral("HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
    QStringList s;
    s << QStringLiteral("$ErrorActionPreference='Stop'");
    s << QStringLiteral("$k=%1").arg(q(kSettingsKey));
    s << QStringLiteral("$r=[ordered]@{enable=$null;server=$null;bypass=$null;pac=$null;detect=$null;script=$null;perUser=$null;envProxy=$null}");
    s << QStringLiteral("$p=Get-ItemProperty -LiteralPath $k -ErrorAction SilentlyContinue");
    s << QStringLiteral("$pol=Get-ItemProperty -LiteralPath %1 -ErrorAction SilentlyContinue").arg(q(policyKey));
    s << QStringLiteral("if($null -ne $pol -and $null -ne $pol.ProxySettingsPerUser){$r.perUser=[int]$pol.ProxySettingsPerUser}");
    s << QStringLiteral("if($null -ne $p){"
                        "if($null -ne $p.ProxyEnable){$r.enable=[int]$p.ProxyEnable};"
                        "if($null -ne $p.ProxyServer){$r.server=[string]$p.ProxyServer};"
                        "if($null -ne $p.ProxyOverride){$r.bypass=[string]$p.ProxyOverride};"
                        "if($null -ne $p.AutoConfigURL){$r.pac=[string]$p.AutoConfigURL}}");
    s << QStringLiteral("$c=Get-ItemProperty -LiteralPath ($k+'\\Connections') -Name DefaultConnectionSettings -ErrorAction SilentlyContinue");
    s << QStringLiteral("if($null -ne $c){$b=$c.DefaultConnectionSettings;if($b.Length -gt 8){"
                        "$r.detect=(($b[8] -band 0x08) -ne 0);$r.script=(($b[8] -band 0x04) -ne 0)}}");
    s << QStringLiteral("$found=@()");
    s << QStringLiteral("foreach($n in 'HTTP_PROXY','HTTPS_PROXY','ALL_PROXY'){"
                        "$u=(Get-ItemProperty -LiteralPath %1 -Name $n -ErrorAction SilentlyContinue).$n;"
                        "$m=(Get-ItemProperty -LiteralPath %2 -Name $n -ErrorAction SilentlyContinue).$n;"
                        "if(-not [string]::IsNullOrWhiteSpace($u) -or -not [string]::IsNullOrWhiteSpace($m)){$found+=$n}}")
             .arg(q(QStringLiteral("HKCU:\\Environment")), q(machineEnv));
    s << QStringLiteral("if($found.Count -gt 0){$r.envProxy=($found -join ',')}");
    s << QStringLiteral("$r | ConvertTo-Json -Compress");
    return s.join(QLatin1Char('\n'));
}

QString WindowsSystemProxy::writeScript(const Json& plan) {
    const QByteArray base64 = QByteArray::fromStdString(toJsonText(plan)).toBase64();
    QStringList s;
    s << QStringLiteral("$ErrorActionPreference='Stop'");
    s << QStringLiteral("try{");
    s << QStringLiteral("$plan=[System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String('%1')) | ConvertFrom-Json")
             .arg(QString::fromLatin1(base64));
    s << QStringLiteral("if(-not (Test-Path -LiteralPath $plan.key)){New-Item -Path $plan.key -Force | Out-Null}");
    s << QStringLiteral("foreach($v in $plan.values){"
                        "if($null -eq $v.data){Remove-ItemProperty -LiteralPath $plan.key -Name $v.name -ErrorAction SilentlyContinue}"
                        "elseif($v.kind -eq 'dword'){Set-ItemProperty -LiteralPath $plan.key -Name $v.name -Value ([int]$v.data) -Type DWord}"
                        "else{Set-ItemProperty -LiteralPath $plan.key -Name $v.name -Value ([string]$v.data) -Type String}}");
    s << QStringLiteral("if($null -ne $plan.flags){"
                        "$ck=$plan.key+'\\Connections';"
                        "$blob=(Get-ItemProperty -LiteralPath $ck -Name DefaultConnectionSettings -ErrorAction SilentlyContinue).DefaultConnectionSettings;"
                        "if($null -ne $blob -and $blob.Length -gt 8){"
                        "$old=[int]$blob[8];$new=$old;"
                        "if($plan.flags.detect -eq $true){$new=$new -bor 0x08}elseif($plan.flags.detect -eq $false){$new=$new -band 0xF7};"
                        "if($plan.flags.script -eq $true){$new=$new -bor 0x04}elseif($plan.flags.script -eq $false){$new=$new -band 0xFB};"
                        "if($new -ne $old){$blob[8]=[byte]$new;Set-ItemProperty -LiteralPath $ck -Name DefaultConnectionSettings -Value ([byte[]]$blob) -Type Binary}}}");
    s << QStringLiteral("if($null -ne $plan.repair){"
                        "if($null -eq $plan.repair.data){"
                        "if(Test-Path -LiteralPath $plan.repair.key){Remove-ItemProperty -LiteralPath $plan.repair.key -Name $plan.repair.name -ErrorAction SilentlyContinue}}"
                        "else{if(-not (Test-Path -LiteralPath $plan.repair.key)){New-Item -Path $plan.repair.key -Force | Out-Null};"
                        "Set-ItemProperty -LiteralPath $plan.repair.key -Name $plan.repair.name -Value ([string]$plan.repair.data) -Type String}}");
    // The values are written already; a failed reload only delays the change for running browsers.
    s << QStringLiteral("try{Add-Type -Namespace TarvelNet -Name WinInet -MemberDefinition '[DllImport(\"wininet.dll\", SetLastError = true)] public static extern bool InternetSetOption(IntPtr hInternet, int dwOption, IntPtr lpBuffer, int dwBufferLength);';"
                        "[TarvelNet.WinInet]::InternetSetOption([IntPtr]::Zero,39,[IntPtr]::Zero,0) | Out-Null;"
                        "[TarvelNet.WinInet]::InternetSetOption([IntPtr]::Zero,37,[IntPtr]::Zero,0) | Out-Null}catch{}");
    s << QStringLiteral("Write-Output 'OK'");
    s << QStringLiteral("}catch{Write-Output ('ERR '+$_.Exception.Message);exit 1}");
    return s.join(QLatin1Char('\n'));
}

Json WindowsSystemProxy::writePlan(const std::optional<SystemProxySettings>& settings, const LogonRepairEntry& repair,
                                   bool writeRepair) {
    Json plan = Json::object();
    plan["key"] = kSettingsKey.toStdString();
    Json values = Json::array();
    if (settings) {
        const auto text = [](const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(nullptr); };
        values.push_back({{"name", "ProxyEnable"}, {"kind", "dword"}, {"data", settings->enable ? Json(*settings->enable) : Json(nullptr)}});
        values.push_back({{"name", "ProxyServer"}, {"kind", "string"}, {"data", text(settings->server)}});
        values.push_back({{"name", "ProxyOverride"}, {"kind", "string"}, {"data", text(settings->bypass)}});
        if (settings->autoSettings) {
            values.push_back({{"name", "AutoConfigURL"}, {"kind", "string"}, {"data", text(settings->autoSettings->script)}});
        }
    }
    plan["values"] = values;
    if (settings && settings->autoSettings) {
        const auto flag = [](const std::optional<bool>& v) { return v ? Json(*v) : Json(nullptr); };
        plan["flags"] = {{"detect", flag(settings->autoSettings->detect)}, {"script", flag(settings->autoSettings->useScript)}};
    } else {
        plan["flags"] = nullptr;
    }
    plan["repair"] = {{"key", repair.key.toStdString()},
                      {"name", repair.name.toStdString()},
                      {"data", writeRepair ? Json(repair.data.toStdString()) : Json(nullptr)}};
    return plan;
}

ProcessRequest WindowsSystemProxy::powershellRequest(const QString& script) const {
    ProcessRequest request;
    request.program = m_powershell;
    request.arguments = {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"), script};
    request.timeout = std::chrono::seconds(60);
    return request;
}

QCoro::Task<std::optional<SystemProxySettings>> WindowsSystemProxy::readCurrent() {
    auto running = m_runner->run(powershellRequest(readScript()));
    const ProcessResult result = co_await running;
    if (!result.ok()) {
        co_return std::nullopt;
    }
    co_return parseProxySettings(QString::fromUtf8(result.standardOutput));
}

QCoro::Task<bool> WindowsSystemProxy::runWrite(Json plan) {
    auto running = m_runner->run(powershellRequest(writeScript(plan)));
    const ProcessResult result = co_await running;
    co_return result.ok();
}

void WindowsSystemProxy::clearFlags() {
    m_takenOver.add(false);
    m_environment.add(QStringList());
}

QCoro::Task<void> WindowsSystemProxy::release() {
    try {
        auto releasing = releaseSteps();
        co_await releasing;
    } catch (...) {
        m_log(QStringLiteral("[proxy] release failed: ") + detail::describeCurrentException());
    }
}

QCoro::Task<void> WindowsSystemProxy::releaseSteps() {
    const auto backup = readBackup();
    if (!backup) {
        clearFlags();
        co_return;
    }
    bool stillOurs = true;
    if (backup->ours) {
        auto reading = readCurrent();
        const auto current = co_await reading;
        stillOurs = !current || current->pointsAt(*backup->ours);
    }
    const Json plan = writePlan(stillOurs ? std::optional<SystemProxySettings>(backup->settings) : std::nullopt,
                                m_repair, false);
    auto writing = runWrite(plan);
    const bool written = co_await writing;
    if (!written) {
        m_log(QStringLiteral("[proxy] could not restore the system proxy — the backup stays for the next launch"));
        co_return;
    }
    QFile::remove(m_backupPath);
    clearFlags();
    m_log(stillOurs ? QStringLiteral("[proxy] the system proxy is back as it was")
                    : QStringLiteral("[proxy] the system proxy was changed after this app lost it — leaving that change in place"));
}

QCoro::Task<void> WindowsSystemProxy::repairIfStale() {
    if (!QFile::exists(m_backupPath)) {
        co_return;
    }
    m_log(QStringLiteral("[proxy] a previous session left the system proxy taken over — giving it back"));
    auto releasing = release();
    co_await releasing;
}

} // namespace tarvel
