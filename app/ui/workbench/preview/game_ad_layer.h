#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;

namespace zrv::preview {
class GameAds;
}

namespace zrv::ui {
class Btn;
}

namespace zrv::ui::preview {

class FullAd;

// The simulated ads over a mini game: a grey placeholder at every shown banner-like ad and,
// while one is on screen, the full-screen ad over everything. Rebuilt whenever the ads
// change. Placeholders let the pointer through to the game; the layer takes input only while
// a full-screen ad shows. Covers its parent; UI thread only.
class GameAdLayer final : public QWidget {
    Q_OBJECT
public:
    // `scale` maps the game's logical pixels to the layer's.
    GameAdLayer(zrv::preview::GameAds& ads, std::function<double()> scale, QWidget* parent);

    // The full-screen ad shown now, or none.
    [[nodiscard]] FullAd* full_ad() const { return m_full; }
    // The placeholders shown now, in order.
    [[nodiscard]] QList<QWidget*> stubs() const;
    void rebuild();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QPointer<zrv::preview::GameAds> m_ads;
    std::function<double()> m_scale;
    QList<QPointer<QWidget>> m_stubs;
    QPointer<FullAd> m_full;
    QString m_full_key;
};

// The full-screen simulated ad: a countdown from 5 that goes down once a second, then the
// reward can be claimed (rewarded ad); leaving early or closing an interstitial is always
// possible. UI thread only.
class FullAd final : public QWidget {
    Q_OBJECT
public:
    FullAd(zrv::preview::GameAds& ads, bool rewarded, QWidget* parent);

    [[nodiscard]] int countdown() const { return m_n; }
    [[nodiscard]] const QTimer& timer() const { return m_timer; }
    // One second went by.
    void tick();

private:
    void refresh();

    QPointer<zrv::preview::GameAds> m_ads;
    bool m_rewarded;
    int m_n { 5 };
    QTimer m_timer;
    QLabel* m_chip { nullptr };
    Btn* m_primary { nullptr };
};

} // namespace zrv::ui::preview
