// A window class for the surface check: every public declaration that holds
// data is marked "data" on the line it starts; nothing else may be reported.
#pragma once
#include <functional>
#include <map>
#include <optional>

class Helper;  // a declaration before the class is not the class's

class MainWindow : public QMainWindow, public DialogHost {
    Q_OBJECT
    Q_PROPERTY(int zoom READ zoom WRITE set_zoom)
    int private_by_default = 0;

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    int zoom() const { return zoom_; }
    void set_zoom(int z) { if (z > 0) { zoom_ = z; } }
    virtual void paint() = 0;
    std::optional<QString> ask_text(const QString& title, const QString& text = QString("a;b{"),
                                    bool multiline = false) override;
    QMessageBox::StandardButton ask(QMessageBox::StandardButtons buttons,
                                    const std::map<int, QString>& labels = {}) override;
    std::map<int, std::pair<int, int>> table() const;
    std::function<void(int)> make_callback(std::function<int(int)> inner);
    template <typename T> T converted() const;
    [[nodiscard]] bool ready() const noexcept;
    explicit operator bool() const;
    bool operator<(const MainWindow& other) const;
    int operator()(int at) const;
    MainWindow& operator=(MainWindow&&) noexcept;
    bool operator==(const MainWindow& other) const = default;
    auto late() const -> int;
    using Base = QMainWindow;
    using QMainWindow::event;
    typedef int Index;
    friend class WindowToolHost;
    static constexpr int LIMIT = 3;
    inline static const QString NAME = QStringLiteral("x");
    static const int COUNT;
    struct Memo {
        int inside_a_nested_type = 0;
        void f();
    };
    enum class Side { Left, Right };
    struct Seen { bool on = false; } seen;  // data
    std::vector<std::unique_ptr<Helper>> documents;  // data
    int active_index = 0;  // data
    int braced{3};  // data
    QString label = QString("(not a function)");  // data
    std::function<int(QDialog&)> dialog_hook;  // data
    std::function<std::optional<QString>(const QString& title,  // data
                                         bool multiline)>
        input_hook;
    void (*callback)(int) = nullptr;  // data
    static int counter;  // data
    Helper* viewport = nullptr, *status = nullptr;  // data
    // A comment with a brace { and a semicolon; is not code.
    /* int commented_out = 0; */
#if 0
    int inside_a_conditional = 0;  // data
#endif

public slots:
    void on_clicked();
    bool slot_flag = false;  // data

signals:
    void changed(int value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    int protected_data = 0;

private:
    int zoom_ = 1;
    std::function<bool()> close_;
};

struct AfterTheClass {
    int not_the_window = 0;
};
