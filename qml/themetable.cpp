#include "qml/themetable.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace
{

// Each theme's departures from classic. Written as data rather than code: token and literal
// values are colour texts ("#aarrggbb" carries its alpha first), rules and styles are the
// parameters their readers take.
constexpr const char *themeEntriesJson = R"json(
{
  "strong": {
    "tok": {
      "cPanel": "#0f151e", "cLine": "#1d2939", "cTxt": "#e2e9f1", "cMut": "#93a6bd",
      "cDim": "#71859c", "cBlue": "#3d97f7", "txtHi": "#f2f7ff"
    },
    "rule": {
      "txtBoost": 0.06
    },
    "style": {
      "ghostGo": true, "flatTabs": true, "fontBump": 1
    }
  },
  "console": {
    "tok": {
      "cPanel": "#121418", "cPanel2": "#16191d", "cLine": "#22262c", "cTxt": "#eef0f2",
      "cMut": "#a1a8b2", "cDim": "#80888f", "cBlue": "#4fc6df", "cGreen": "#2fd27a",
      "cBg": "#0a0b0d", "btnBg": "#1e2126", "btnHover": "#1d4652", "btnPress": "#25606f",
      "fieldBg": "#08090b", "amber": "#f5b13d", "err": "#ff4438"
    },
    "rule": {
      "nh": 215, "ns": 0.18, "txtBoost": 0.04, "hue": {"blue": 190}
    },
    "style": {
      "font": "Fira Sans Condensed", "mono": "JetBrains Mono"
    }
  },
  "moonlight": {
    "tok": {
      "cPanel": "#10152a", "cPanel2": "#161d36", "cLine": "#222b47", "cTxt": "#e7edf8",
      "cMut": "#a9b4cb", "cDim": "#8591aa", "cBlue": "#b8cff5", "cGreen": "#7fe3bd",
      "cBg": "#090c17", "cWhite": "#ffffff", "btnBg": "#19223b", "btnHover": "#2c3d66",
      "btnPress": "#37497b", "btnSecond": "#1f2a4a", "btnBlue": "#23335b", "btnOff": "#2a3047",
      "fieldBg": "#070a14", "wellDeep": "#04060c", "rowBg": "#0e1326", "panelDeep": "#0c1122",
      "chipBg": "#141a31", "selBg": "#1f2b4a", "rowHover": "#24325c", "hoverPress": "#1a2341",
      "trackBg": "#161e35", "tabBg": "#161e35", "tabHover": "#1f2946", "thumbBg": "#2d3858",
      "splitHover": "#2b3656", "menuLine": "#262f4c", "menuHover": "#3b5190", "blueMid": "#23335b",
      "blueMid2": "#1e2e54", "txtHi": "#f5f8fd", "iconLt": "#d2dcef", "amber": "#ead9a6",
      "amberBg": "#4b4024", "amberHi": "#f3e3b3", "keyMark": "#f1dd9d", "amberDim": "#8d7b4d",
      "amberTint": "#242014", "orange": "#e9c189", "knife": "#dac89b", "goBg": "#24806a",
      "greenBg": "#11302b", "greenBgHi": "#1a4a40", "dangerBg": "#5a2239",
      "dangerPress": "#7a2c49", "dangerArmed": "#8a2a41", "dangerTint": "#2a1421",
      "err": "#ff8396", "errSoft": "#f07b8d", "errLight": "#ff9aab", "errPink": "#ff8b9b",
      "errTxt": "#e7899b", "violetBg": "#1a1531"
    },
    "lgMap": {
      "#3ad07a": "#a6dcff", "#15a34a": "#2fb08a", "#163322": "#14284a", "#123d24": "#17325c"
    },
    "rule": {
      "nh": 228, "ns": 1.2, "txtBoost": 0.05,
      "hue": {"red": 350, "amber": 44, "green": 160, "blue": 218, "violet": 262},
      "sat": {"amber": 0.55, "green": 0.8, "blue": 0.7}
    },
    "style": {
      "flatTabs": true, "font": "Manrope"
    }
  },
  "darkroom": {
    "tok": {
      "cPanel": "#0c0705", "cPanel2": "#130b07", "cLine": "#22130c", "cTxt": "#f0c7a4",
      "cMut": "#b88a68", "cDim": "#a07856", "cBlue": "#ff9a4a", "cGreen": "#ffae3d",
      "cBg": "#040201", "cWhite": "#ffe2c8", "btnBg": "#1e120b", "btnHover": "#3a1d0c",
      "fieldBg": "#080402", "txtHi": "#ffe2c8", "amber": "#d99a4a", "err": "#ff4f24"
    },
    "rule": {
      "nh": 24, "ns": 0.9, "nsMin": 0.45,
      "hue": {"red": 8, "amber": 34, "green": 36, "blue": 28, "violet": 14}
    },
    "style": {
      "font": "Fira Sans Condensed", "mono": "JetBrains Mono"
    }
  },
  "daylight": {
    "tok": {
      "cPanel": "#ffffff", "cPanel2": "#f3f5f7", "cLine": "#d3d9e0", "cTxt": "#13171c",
      "cMut": "#47505c", "cDim": "#5d6773", "cBlue": "#0b6bcf", "cGreen": "#11994c",
      "cBg": "#e6e9ed", "cWhite": "#ffffff", "cBlack": "#000000", "btnBg": "#e7ebf0",
      "btnHover": "#cde1f8", "btnPress": "#b3d0f2", "btnSecond": "#dbe3ec", "btnBlue": "#d1e2f6",
      "btnOff": "#d7dbe0", "btnViolet": "#6a46c4", "fieldBg": "#f8fafc", "wellDeep": "#1a1d21",
      "rowBg": "#f3f5f7", "panelDeep": "#eceff2", "chipBg": "#edf0f3", "selBg": "#d9e9fb",
      "rowHover": "#e2edfb", "hoverPress": "#d5dce4", "trackBg": "#dfe4ea", "tabBg": "#e7ebf0",
      "tabHover": "#dbe1e8", "thumbBg": "#c2cad3", "splitHover": "#cbd3dc", "menuLine": "#d3d9e0",
      "menuHover": "#cde1f8", "blueMid": "#cde1f8", "blueMid2": "#d6e6f8", "txtHi": "#0a0d12",
      "iconLt": "#3a4350", "amber": "#a46600", "amberBg": "#f4dfa8", "amberHi": "#875400",
      "keyMark": "#c08300", "amberDim": "#ad852c", "amberTint": "#fbf0da", "orange": "#b5600a",
      "knife": "#a8792a", "goBg": "#128a45", "greenBg": "#daf2e3", "greenBgHi": "#c3e9d1",
      "dangerBg": "#b3263a", "dangerPress": "#c43a3a", "dangerArmed": "#9e1717",
      "dangerTint": "#fae2e2", "err": "#c42828", "errSoft": "#c43e3e", "errLight": "#bd3a2c",
      "errPink": "#cc443e", "errTxt": "#b33838", "violetBg": "#ebe5f9"
    },
    "rule": {
      "light": true, "ns": 0.5, "sA": 0.985, "sB": 0.55, "tK": 0.75, "tintA": 0.95, "tintB": 0.4,
      "tintS": 0.7, "accK": 0.85, "accMax": 0.42
    },
    "style": {
      "autoInk": true
    }
  },
  "grey": {
    "tok": {
      "cPanel": "#c3c7cb", "cPanel2": "#bcc0c5", "cLine": "#a3a8ae", "cTxt": "#14171b",
      "cMut": "#2c3239", "cDim": "#3b424a", "cBlue": "#0e4a94", "cGreen": "#0a6a32",
      "cBg": "#aeb3b8", "cWhite": "#ffffff", "cBlack": "#000000", "btnBg": "#ced1d5",
      "btnHover": "#a9bcd6", "btnPress": "#93abcc", "btnSecond": "#b9c2cc", "btnBlue": "#aec0d8",
      "btnOff": "#b4b8bd", "btnViolet": "#57389c", "fieldBg": "#d6d9dc", "wellDeep": "#1b1d20",
      "rowBg": "#bcc0c5", "panelDeep": "#b6bbc0", "chipBg": "#c9ccd0", "selBg": "#a9bcd6",
      "rowHover": "#b3c3d8", "hoverPress": "#b1b6bc", "trackBg": "#a9aeb4", "tabBg": "#c4c8cc",
      "tabHover": "#b9bdc2", "thumbBg": "#8f959c", "splitHover": "#9aa0a7", "menuLine": "#a3a8ae",
      "menuHover": "#a9bcd6", "blueMid": "#a9bcd6", "blueMid2": "#b0c2d9", "txtHi": "#0b0d10",
      "iconLt": "#2c3239", "amber": "#6b4000", "amberBg": "#d9c9a8", "amberHi": "#5a3600",
      "keyMark": "#7a4d00", "amberDim": "#7a5c22", "amberTint": "#cfc4ae", "orange": "#7a3f05",
      "knife": "#6e5220", "goBg": "#0a6a32", "greenBg": "#a9c9b4", "greenBgHi": "#98bfa6",
      "dangerBg": "#8e1b2a", "dangerPress": "#9e1408", "dangerArmed": "#7d1010",
      "dangerTint": "#d6b5b1", "err": "#9e1408", "errSoft": "#9a2222", "errLight": "#9a2a1c",
      "errPink": "#a3302a", "errTxt": "#8e2626", "violetBg": "#b9b0cc"
    },
    "rule": {
      "light": true, "ns": 0.25, "sA": 0.82, "sB": 0.6, "tK": 0.45, "tintA": 0.8, "tintB": 0.4,
      "tintS": 0.5, "accK": 0.8, "accMax": 0.36
    },
    "style": {
      "autoInk": true
    }
  },
  "glass": {
    "tok": {
      "cPanel": "#a60d1626", "cPanel2": "#a6121c30", "cLine": "#33a9c4ff", "cTxt": "#eaf2fb",
      "cMut": "#a3b5ca", "cDim": "#7a8fa8", "cBlue": "#48cfe6", "cGreen": "#3ee6a8",
      "cBg": "#060a12", "cWhite": "#ffffff", "btnBg": "#26ffffff", "btnHover": "#4048cfe6",
      "btnPress": "#5c48cfe6", "btnSecond": "#20ffffff", "btnBlue": "#3048cfe6",
      "btnOff": "#18ffffff", "btnViolet": "#a06b4fd8", "fieldBg": "#99030609",
      "wellDeep": "#03060c", "rowBg": "#14ffffff", "panelDeep": "#80070c18", "chipBg": "#1cffffff",
      "selBg": "#3048cfe6", "rowHover": "#2448cfe6", "hoverPress": "#30ffffff",
      "trackBg": "#22ffffff", "tabBg": "#16ffffff", "tabHover": "#26ffffff",
      "thumbBg": "#40ffffff", "splitHover": "#3048cfe6", "menuLine": "#33a9c4ff",
      "menuHover": "#5048cfe6", "blueMid": "#3048cfe6", "blueMid2": "#2848cfe6",
      "txtHi": "#ffffff", "iconLt": "#d6e6f5", "amber": "#ffb85c", "amberBg": "#55ffb85c",
      "amberHi": "#ffd9a8", "keyMark": "#ffd27a", "amberDim": "#b88a4a", "amberTint": "#22ffb85c",
      "orange": "#ffaa6a", "knife": "#ffd9a8", "goBg": "#1f9d74", "greenBg": "#2a3ee6a8",
      "greenBgHi": "#403ee6a8", "dangerBg": "#b0a83246", "dangerPress": "#d0c03c54",
      "dangerArmed": "#c8a8283c", "dangerTint": "#26ff5d73", "err": "#ff5d73",
      "errSoft": "#ff7085", "errLight": "#ff96a6", "errPink": "#ff8696", "errTxt": "#ff8a9a",
      "violetBg": "#40a99bff"
    },
    "lgMap": {
      "#3ad07a": "#3ee6a8", "#15a34a": "#1f9d74", "#163322": "#3348cfe6", "#123d24": "#3348cfe6"
    },
    "rule": {
      "nh": 220, "ns": 1.1, "txtBoost": 0.05, "hue": {"green": 158, "blue": 190, "violet": 250}
    },
    "style": {
      "flatTabs": true, "rScale": 1.6, "btnStyle": "glass", "font": "Manrope",
      "mono": "JetBrains Mono", "bgImage": "img/theme/glass_bg.png"
    }
  },
  "neon": {
    "tok": {
      "cPanel": "#b303101c", "cPanel2": "#b3061a2b", "cLine": "#5519e6ff", "cTxt": "#dff9ff",
      "cMut": "#93d6e8", "cDim": "#62aac0", "cBlue": "#19e6ff", "cGreen": "#2dffb4",
      "cBg": "#02050b", "cWhite": "#ffffff", "btnBg": "#cc071e30", "btnHover": "#4019e6ff",
      "btnPress": "#6019e6ff", "btnSecond": "#b3082436", "btnBlue": "#3019e6ff",
      "btnOff": "#990a1622", "btnViolet": "#b06bff", "fieldBg": "#e601060d", "wellDeep": "#01040a",
      "rowBg": "#80041422", "panelDeep": "#cc020a14", "chipBg": "#99071e30", "selBg": "#3319e6ff",
      "rowHover": "#2619e6ff", "hoverPress": "#4019e6ff", "trackBg": "#0d3a52",
      "tabBg": "#99071e30", "tabHover": "#cc0a2a42", "thumbBg": "#1d6a8a",
      "splitHover": "#4019e6ff", "menuLine": "#5519e6ff", "menuHover": "#5019e6ff",
      "blueMid": "#3019e6ff", "blueMid2": "#2619e6ff", "txtHi": "#ffffff", "iconLt": "#c8f4ff",
      "amber": "#ffb020", "amberBg": "#55ffb020", "amberHi": "#ffd27a", "keyMark": "#ffd27a",
      "amberDim": "#b08030", "amberTint": "#22ffb020", "orange": "#ff9a3a", "knife": "#ffd27a",
      "goBg": "#0e8f68", "greenBg": "#262dffb4", "greenBgHi": "#402dffb4", "dangerBg": "#b8ff2e88",
      "dangerPress": "#e0ff2e88", "dangerArmed": "#c0d02060", "dangerTint": "#26ff2e88",
      "err": "#ff4d6a", "errSoft": "#ff6680", "errLight": "#ff8aa0", "errPink": "#ff7a94",
      "errTxt": "#ff7a94", "violetBg": "#33b06bff"
    },
    "lgMap": {
      "#3ad07a": "#ff2e88", "#15a34a": "#12b884", "#163322": "#33ff2e88", "#123d24": "#33ff2e88"
    },
    "rule": {
      "nh": 195, "ns": 1.6, "txtBoost": 0.04,
      "hue": {"red": 335, "green": 160, "blue": 188, "violet": 275}
    },
    "style": {
      "rScale": 0.35, "btnStyle": "neon", "font": "Play", "mono": "JetBrains Mono",
      "bgImage": "img/theme/neon_bg.png", "bgTile": "img/theme/neon_grid.png"
    }
  },
  "hud": {
    "tok": {
      "cPanel": "#b3020a12", "cPanel2": "#b3041019", "cLine": "#664fd8ff", "cTxt": "#eafcff",
      "cMut": "#a4d9e8", "cDim": "#6aa8bc", "cBlue": "#4fd8ff", "cGreen": "#4fd8ff",
      "cBg": "#01040a", "cWhite": "#ffffff", "btnBg": "#e6000000", "btnHover": "#334fd8ff",
      "btnPress": "#554fd8ff", "btnSecond": "#cc03101a", "btnBlue": "#264fd8ff",
      "btnOff": "#99061018", "btnViolet": "#7a8cff", "fieldBg": "#f2000306", "wellDeep": "#000206",
      "rowBg": "#80020c16", "panelDeep": "#cc010810", "chipBg": "#cc000000", "selBg": "#334fd8ff",
      "rowHover": "#264fd8ff", "hoverPress": "#404fd8ff", "trackBg": "#123c52",
      "tabBg": "#cc000000", "tabHover": "#cc06202e", "thumbBg": "#2a7290",
      "splitHover": "#404fd8ff", "menuLine": "#664fd8ff", "menuHover": "#504fd8ff",
      "blueMid": "#334fd8ff", "blueMid2": "#264fd8ff", "txtHi": "#ffffff", "iconLt": "#d8f6ff",
      "amber": "#ff8a1f", "amberBg": "#55ff8a1f", "amberHi": "#ffc285", "keyMark": "#ffffff",
      "amberDim": "#b06a2a", "amberTint": "#22ff8a1f", "orange": "#ff8a1f", "knife": "#ffc285",
      "goBg": "#0f6f8a", "greenBg": "#264fd8ff", "greenBgHi": "#404fd8ff", "dangerBg": "#b8ff5a3c",
      "dangerPress": "#e0ff5a3c", "dangerArmed": "#c0d0402a", "dangerTint": "#26ff5a3c",
      "err": "#ff5a3c", "errSoft": "#ff7356", "errLight": "#ff9a80", "errPink": "#ff8a70",
      "errTxt": "#ff8a70", "violetBg": "#337a8cff"
    },
    "lgMap": {
      "#3ad07a": "#ff8a1f", "#15a34a": "#0f8fb0", "#163322": "#33ff8a1f", "#123d24": "#33ff8a1f"
    },
    "rule": {
      "nh": 196, "ns": 1.5, "txtBoost": 0.05,
      "hue": {"red": 14, "green": 194, "blue": 194, "violet": 200}
    },
    "style": {
      "flatTabs": true, "rScale": 0.35, "btnStyle": "neon", "font": "Play",
      "mono": "JetBrains Mono", "bgImage": "img/theme/hud_bg.png",
      "bgTile": "img/theme/hud_dots.png", "hudFader": true, "hudRings": true
    }
  },
  "analog": {
    "tok": {
      "cPanel": "#26272b", "cPanel2": "#2b2d31", "cLine": "#141517", "cTxt": "#e4e6ea",
      "cMut": "#a6abb3", "cDim": "#979ca5", "cBlue": "#1fb8ff", "cGreen": "#3dff9a",
      "cBg": "#1c1d20", "cWhite": "#ffffff", "btnBg": "#36383d", "btnHover": "#3f4248",
      "btnPress": "#2a2c30", "btnSecond": "#33353a", "btnBlue": "#2c3a46", "btnOff": "#2c2e32",
      "btnViolet": "#4a3a6a", "fieldBg": "#141517", "wellDeep": "#0d0e10", "rowBg": "#232428",
      "panelDeep": "#202125", "chipBg": "#2e3034", "selBg": "#1d2b36", "rowHover": "#25323e",
      "hoverPress": "#2a2c30", "trackBg": "#121315", "tabBg": "#2e3034", "tabHover": "#36383d",
      "thumbBg": "#4a4d54", "splitHover": "#3a3d43", "menuLine": "#141517", "menuHover": "#2c4a5e",
      "blueMid": "#1d2b36", "blueMid2": "#1b2832", "txtHi": "#ffffff", "iconLt": "#d0d4da",
      "amber": "#ffb02e", "amberBg": "#4a3a1a", "amberHi": "#ffd28a", "keyMark": "#ffd28a",
      "amberDim": "#9a7a3a", "amberTint": "#2c2820", "orange": "#ff9a3a", "knife": "#e0b070",
      "goBg": "#1e6a40", "greenBg": "#1b3326", "greenBgHi": "#23402f", "dangerBg": "#5a1c1c",
      "dangerPress": "#742424", "dangerArmed": "#8a2020", "dangerTint": "#2c2122",
      "err": "#ff3b30", "errSoft": "#ff5a50", "errLight": "#ff8a80", "errPink": "#ff7a70",
      "errTxt": "#ff7a70", "violetBg": "#2a2436"
    },
    "lgMap": {
      "#3ad07a": "#ff3b30", "#163322": "#3a1d1c", "#123d24": "#3a1d1c"
    },
    "rule": {
      "nh": 220, "ns": 0.12, "txtBoost": 0.03, "hue": {"blue": 200}
    },
    "style": {
      "rScale": 1.3, "btnStyle": "analog", "font": "Inter",
      "bgTile": "img/theme/analog_brushed.png"
    }
  }
}
)json";

QHash<QString, QString> textMap(const QVariant &v)
{
    QHash<QString, QString> out;
    const QVariantMap m = v.toMap();
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

} // namespace

const ThemeTable &ThemeTable::instance()
{
    static const ThemeTable table;
    return table;
}

ThemeTable::ThemeTable()
{
    m_tokens = {
        {QStringLiteral("cPanel"), QStringLiteral("#10161f")},
        {QStringLiteral("cPanel2"), QStringLiteral("#141c27")},
        {QStringLiteral("cLine"), QStringLiteral("#1e2a3a")},
        {QStringLiteral("cTxt"), QStringLiteral("#dbe4ee")},
        {QStringLiteral("cMut"), QStringLiteral("#7f93ab")},
        {QStringLiteral("cDim"), QStringLiteral("#54677e")},
        {QStringLiteral("cBlue"), QStringLiteral("#2f8df5")},
        {QStringLiteral("cGreen"), QStringLiteral("#27c264")},
        {QStringLiteral("cBg"), QStringLiteral("#070b11")},
        {QStringLiteral("cWhite"), QStringLiteral("#ffffff")},
        {QStringLiteral("cBlack"), QStringLiteral("#000000")},
        {QStringLiteral("btnBg"), QStringLiteral("#21304a")},
        {QStringLiteral("btnHover"), QStringLiteral("#1d4f8f")},
        {QStringLiteral("btnPress"), QStringLiteral("#2a64b0")},
        {QStringLiteral("btnSecond"), QStringLiteral("#1d3a5c")},
        {QStringLiteral("btnBlue"), QStringLiteral("#19355c")},
        {QStringLiteral("btnOff"), QStringLiteral("#3a3f4a")},
        {QStringLiteral("btnViolet"), QStringLiteral("#5b3aa8")},
        {QStringLiteral("fieldBg"), QStringLiteral("#0a121c")},
        {QStringLiteral("wellDeep"), QStringLiteral("#05080d")},
        {QStringLiteral("rowBg"), QStringLiteral("#0d1420")},
        {QStringLiteral("panelDeep"), QStringLiteral("#0e1622")},
        {QStringLiteral("chipBg"), QStringLiteral("#131c2b")},
        {QStringLiteral("selBg"), QStringLiteral("#13233a")},
        {QStringLiteral("rowHover"), QStringLiteral("#17324f")},
        {QStringLiteral("hoverPress"), QStringLiteral("#1b2433")},
        {QStringLiteral("trackBg"), QStringLiteral("#15202e")},
        {QStringLiteral("tabBg"), QStringLiteral("#182232")},
        {QStringLiteral("tabHover"), QStringLiteral("#1f2b3d")},
        {QStringLiteral("thumbBg"), QStringLiteral("#2a3a52")},
        {QStringLiteral("splitHover"), QStringLiteral("#2a3a4f")},
        {QStringLiteral("menuLine"), QStringLiteral("#2a3340")},
        {QStringLiteral("menuHover"), QStringLiteral("#3a7fd0")},
        {QStringLiteral("blueMid"), QStringLiteral("#173a5e")},
        {QStringLiteral("blueMid2"), QStringLiteral("#123a5f")},
        {QStringLiteral("txtHi"), QStringLiteral("#eaf2ff")},
        {QStringLiteral("iconLt"), QStringLiteral("#cfdcec")},
        {QStringLiteral("amber"), QStringLiteral("#e0b020")},
        {QStringLiteral("amberBg"), QStringLiteral("#7a5a12")},
        {QStringLiteral("amberHi"), QStringLiteral("#ffd24a")},
        {QStringLiteral("keyMark"), QStringLiteral("#ffd25a")},
        {QStringLiteral("amberDim"), QStringLiteral("#8a6d1f")},
        {QStringLiteral("amberTint"), QStringLiteral("#332314")},
        {QStringLiteral("orange"), QStringLiteral("#e0a030")},
        {QStringLiteral("knife"), QStringLiteral("#dcbe78")},
        {QStringLiteral("goBg"), QStringLiteral("#177a43")},
        {QStringLiteral("greenBg"), QStringLiteral("#0d2c18")},
        {QStringLiteral("greenBgHi"), QStringLiteral("#1d5c34")},
        {QStringLiteral("dangerBg"), QStringLiteral("#5c1d2a")},
        {QStringLiteral("dangerPress"), QStringLiteral("#7a2a2a")},
        {QStringLiteral("dangerArmed"), QStringLiteral("#8a2020")},
        {QStringLiteral("dangerTint"), QStringLiteral("#2a1115")},
        {QStringLiteral("err"), QStringLiteral("#e05050")},
        {QStringLiteral("errSoft"), QStringLiteral("#e06060")},
        {QStringLiteral("errLight"), QStringLiteral("#ff8080")},
        {QStringLiteral("errPink"), QStringLiteral("#ff6b6b")},
        {QStringLiteral("errTxt"), QStringLiteral("#d56b6b")},
        {QStringLiteral("violetBg"), QStringLiteral("#171228")},
    };
    m_themes = {
        {QStringLiteral("classic"), QStringLiteral("CLASSIC"),
         QStringLiteral("The look ZOMO has always had.")},
        {QStringLiteral("strong"), QStringLiteral("STRONG"),
         QStringLiteral("The same blue, with brighter labels and secondary text - easier to read "
                        "from a distance.")},
        {QStringLiteral("console"), QStringLiteral("CONSOLE"),
         QStringLiteral("Graphite with no blue tint: colour on screen means state, cyan marks the "
                        "selection.")},
        {QStringLiteral("moonlight"), QStringLiteral("MOONLIGHT"),
         QStringLiteral("Night blue and silver, pale cool highlights.")},
        {QStringLiteral("darkroom"), QStringLiteral("DARKROOM"),
         QStringLiteral(
             "No blue or green light - amber and red only, for a booth inside a dark hall.")},
        {QStringLiteral("daylight"), QStringLiteral("DAYLIGHT"),
         QStringLiteral(
             "White panels and dark text for daytime prep and rehearsals in daylight. Video areas "
             "stay dark. Not for a dark hall: a white screen lights up the booth.")},
        {QStringLiteral("grey"), QStringLiteral("STUDIO GREY"),
         QStringLiteral(
             "Mid grey with dark text: lighter than the dark themes, softer than DAYLIGHT. Neutral "
             "grey around the picture does not shift how you see colour.")},
        {QStringLiteral("glass"), QStringLiteral("GLASS"),
         QStringLiteral("Night blue behind see-through panels with a light edge, rounder corners "
                        "and a cyan glow.")},
        {QStringLiteral("neon"), QStringLiteral("NEON GRID"),
         QStringLiteral("Gamer look: a neon grid behind the panels, sharp corners, pink on-air, "
                        "cyan and mint.")},
        {QStringLiteral("hud"), QStringLiteral("HUD"),
         QStringLiteral("Thin cyan and white lines on black, a dot grid, orange on-air - like a "
                        "sci-fi instrument panel.")},
        {QStringLiteral("analog"), QStringLiteral("ANALOG"),
         QStringLiteral("A backlit hardware desk: matte graphite, raised buttons, LED colours - "
                        "red on-air, amber next.")},
    };

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(themeEntriesJson), &error);
    Q_ASSERT_X(error.error == QJsonParseError::NoError, "ThemeTable", "theme entries do not parse");
    m_entriesMap = doc.object().toVariantMap();
    for (auto it = m_entriesMap.cbegin(); it != m_entriesMap.cend(); ++it) {
        const QVariantMap map = it.value().toMap();
        ThemeEntry e;
        e.id = it.key();
        e.tok = textMap(map.value(QStringLiteral("tok")));
        e.lgMap = textMap(map.value(QStringLiteral("lgMap")));
        if (map.contains(QStringLiteral("rule")))
            e.rule = RecolorRule::fromMap(map.value(QStringLiteral("rule")).toMap());
        e.style = map.value(QStringLiteral("style")).toMap();
        e.switches = ThemeStyle::fromMap(e.style);
        e.asMap = map;
        m_entries.insert(e.id, e);
    }
}

const ThemeEntry *ThemeTable::entry(const QString &id) const
{
    const auto it = m_entries.constFind(id);
    return it == m_entries.cend() ? nullptr : &it.value();
}

QStringList ThemeTable::entryIds() const
{
    return m_entriesMap.keys();
}

bool ThemeTable::themeOk(const QString &id) const
{
    for (const Info &info : m_themes)
        if (info.id == id)
            return true;
    return false;
}

QVariantList ThemeTable::themeListVariant() const
{
    QVariantList list;
    for (const Info &info : m_themes)
        list.append(QVariantMap{{QStringLiteral("id"), info.id},
                                {QStringLiteral("name"), info.name},
                                {QStringLiteral("note"), info.note}});
    return list;
}
