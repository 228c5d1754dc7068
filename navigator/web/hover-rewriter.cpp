/*
 * Holds a page script and a style sheet as text. The script gathers the page's style sheets on
 * each pass, copies their hover rules, media blocks included, and appends the result to one style
 * element that it makes on first need. Passes run at DOMContentLoaded, at load, when a linked
 * sheet loads and shortly after a style or link element is added, so late sheets are reached too.
 * A sheet that cannot be read counts as handled, while one still without rules is tried again.
 * From ".a:hover .b, .c" only ".a:focus-within .b" is copied.
 */
#include "web/hover-rewriter.h"

// Each ":hover" style rule is copied with ":focus-within" in its place, into
// one style element of our own. Sheets are handled once; rules added later
// to a handled sheet are not rewritten. The television interface of the
// video site below has its own focus handling and is left alone.
const char hover_rewriter_script[] = R"JS(
(function () {
    if (window.__zynMeniuri)
        return;
    window.__zynMeniuri = true;

    var host = (location.hostname || "").toLowerCase();
    var path = location.pathname || "";
    var site = "youtube.com";
    if ((host === site || host.endsWith("." + site)) &&
        (path === "/tv" || path.indexOf("/tv/") === 0))
        return;

    var handled = [];
    var own = null;

    function ownElement() {
        if (!own || !own.isConnected) {
            own = document.createElement("style");
            own.id = "zyn-meniuri";
            (document.head || document.documentElement).appendChild(own);
        }
        return own;
    }

    function rewriteSelector(text) {
        return text.split(",").filter(function (part) {
            return part.indexOf(":hover") >= 0;
        }).map(function (part) {
            return part.split(":hover").join(":focus-within");
        }).join(",");
    }

    function walk(rules) {
        var out = "";
        for (var i = 0; i < rules.length; i++) {
            var rule = rules[i];
            if (rule instanceof CSSStyleRule) {
                if (rule.selectorText.indexOf(":hover") >= 0)
                    out += rewriteSelector(rule.selectorText) + "{" + rule.style.cssText + "}";
            } else if (rule instanceof CSSMediaRule) {
                var inner = walk(rule.cssRules);
                if (inner)
                    out += "@media " + rule.media.mediaText + "{" + inner + "}";
            }
        }
        return out;
    }

    function pass() {
        try {
            var sheets = document.styleSheets;
            var out = "";
            for (var i = 0; i < sheets.length; i++) {
                var sheet = sheets[i];
                if ((own && sheet.ownerNode === own) || handled.indexOf(sheet) >= 0)
                    continue;
                var rules;
                try {
                    rules = sheet.cssRules;
                } catch (e) {
                    handled.push(sheet);
                    continue;
                }
                if (!rules || !rules.length)
                    continue;
                handled.push(sheet);
                out += walk(rules);
            }
            if (out)
                ownElement().appendChild(document.createTextNode(out));
        } catch (e) {
        }
    }

    document.addEventListener("DOMContentLoaded", pass);
    window.addEventListener("load", pass);
    document.addEventListener("load", function (event) {
        if (event.target && event.target.tagName === "LINK")
            pass();
    }, true);
    new MutationObserver(function (records) {
        for (var i = 0; i < records.length; i++) {
            var added = records[i].addedNodes;
            for (var j = 0; j < added.length; j++) {
                var tag = added[j].tagName;
                if (tag === "STYLE" || tag === "LINK") {
                    setTimeout(pass, 0);
                    return;
                }
            }
        }
    }).observe(document, {childList: true, subtree: true});
})();
)JS";

// The universal selector has no specificity, so without "!important" almost any rule of the page
// that asks for smooth scrolling would win over this one. It governs scrolls that leave the
// behaviour to the style: a script that asks for "smooth" in the scroll call itself still gets it.
const char scroll_style_sheet[] = "*{scroll-behavior:auto!important}";
