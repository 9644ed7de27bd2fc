#pragma once

// Property sheets: a modal window with a tab per page, and OK and Cancel buttons (no Apply button).
//
// OK first reads the current page's controls (OnKillActive); when that refuses a value, the sheet stays open
// on that page. Then every page's OnOK runs, in page order; a page that was never shown is initialised first
// (OnInitDialog, hidden), so that each page's OnOK works on filled controls. Then the sheet ends with IDOK.
// Cancel, Esc and the close box run every initialised page's OnCancel and end with IDCANCEL.
// Switching tabs reads the page being left (OnKillActive); a refused value keeps that page in front.

#include "platform/ui/Dialog.h"

#include <string>
#include <vector>

class QTabWidget;
class QVBoxLayout;

namespace ui {

class PropertyPage : public Dialog {
public:
    explicit PropertyPage(int templateId);

    void SetTitle(const std::string& title); // the tab text; "" uses the template's caption
    std::string GetTitle() const;

protected:
    friend class PropertySheet;
    virtual bool OnSetActive(); // default: true
    virtual bool OnKillActive(); // default: UpdateData(true)
    void OnOK() override; // default: nothing (the data was read by OnKillActive)
    void OnCancel() override; // default: nothing

private:
    std::string m_title;
    bool m_initialised { false };
};

class PropertySheet {
public:
    explicit PropertySheet(std::string caption, Dialog* parent = nullptr, int selectPage = 0);
    ~PropertySheet();
    PropertySheet(const PropertySheet&) = delete;
    PropertySheet& operator=(const PropertySheet&) = delete;

    void AddPage(PropertyPage* page); // not owned; must live until the sheet is done
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    PropertyPage* GetPage(int index) const;
    int GetActiveIndex() const;
    bool SetActivePage(int index); // false when the page being left refuses
    void SetWindowText(const std::string& caption);

    // Runs the sheet; IDOK, IDCANCEL, or -1 when a page's template is missing.
    int DoModal();
    void EndDialog(int result);

    QDialog* window() const { return m_window; }

    // As the buttons do.
    void PressOK();
    void PressCancel();

private:
    void activate(int index);
    void fitToScreen(QDialog* window, QVBoxLayout* layout);

    std::string m_caption;
    Dialog* m_parent { nullptr };
    int m_startPage { 0 };
    std::vector<PropertyPage*> m_pages;
    QPointer<QDialog> m_window;
    QTabWidget* m_tabs { nullptr };
    int m_current { -1 };
};

} // namespace ui
