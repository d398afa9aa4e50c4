#pragma once

#include "platform/tray/tray_service.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <vector>

namespace tarvel {

/// A tray that records every call ("setIcon(assets/x.png,true)", "setToolTip(Tarvel)",
/// "setContextMenu", "popUpContextMenu") and keeps the last icon, tooltip and menu; `press`,
/// `release` and `click` raise the events the icon and the menu would.
class FakeTrayService final : public TrayService {
public:
    FakeTrayService();
    ~FakeTrayService() override;

    QCoro::Task<void> setIcon(const QString& asset, bool isTemplate) override;
    QCoro::Task<void> setToolTip(const QString& text) override;
    QCoro::Task<void> setContextMenu(std::vector<TrayMenuItem> menu) override;
    QCoro::Task<void> popUpContextMenu() override;

    [[nodiscard]] const QStringList& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    [[nodiscard]] int count(const QString& call) const { return static_cast<int>(m_calls.count(call)); }

    QString iconAsset;
    bool iconTemplate = false;
    QString toolTip;
    std::vector<TrayMenuItem> menu;
    /// setIcon fails with this text while it is not empty.
    QString failSetIcon;

    void pressLeft();
    void pressRight();
    void releaseLeft();
    void releaseRight();
    /// A click on the item with `key`, as the menu would report it.
    void click(const QString& key);

private:
    QStringList m_calls;
};

} // namespace tarvel
