#pragma once

// Measures how long the window thread's event loop goes without answering a timer: a frozen window
// shows as a long gap between two ticks. Each tick may also look at the window (sample what a panel
// shows, press a button), as the user would while an operation runs.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class GuiGapProbe : public QObject {
public:
    explicit GuiGapProbe(std::function<void()> onTick = {}, int intervalMs = 10) : tick(std::move(onTick)) {
        timer.setInterval(intervalMs);
        connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 now = clock.elapsed();
            worst = std::max(worst, now - last);
            last = now;
            ++ticks;
            if (tick)
                tick();
        });
        clock.start();
        timer.start();
    }

    void stop() { timer.stop(); }
    // The longest time between two ticks (or from the start to the first), in milliseconds.
    qint64 worstGapMs() const { return worst; }
    int tickCount() const { return ticks; }

private:
    QTimer timer;
    QElapsedTimer clock;
    std::function<void()> tick;
    qint64 last = 0;
    qint64 worst = 0;
    int ticks = 0;
};
