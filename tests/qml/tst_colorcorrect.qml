import QtQuick
import QtTest

// The slice colour-correction shader, read back pixel by pixel.
Item {
    width: 40
    height: 40

    Rectangle {
        id: src
        width: 8; height: 8
        color: Qt.rgba(0.5, 0.5, 0.5, 1)
        layer.enabled: true
        visible: false
    }

    ShaderEffect {
        id: fx
        width: 8; height: 8
        property variant source: src
        property vector4d gain: Qt.vector4d(1, 1, 1, 1)
        property vector4d lift: Qt.vector4d(0, 0, 0, 0)
        property real gamma: 1
        property real temp: 0
        property real tint: 0
        vertexShader: "qrc:/shaders/colorcorrect.vert.qsb"
        fragmentShader: "qrc:/shaders/colorcorrect.frag.qsb"
    }

    TestCase {
    name: "ColorCorrect"
    when: windowShown

    function pixelOf(settings) {
        fx.gain = settings.gain || Qt.vector4d(1, 1, 1, 1)
        fx.lift = settings.lift || Qt.vector4d(0, 0, 0, 0)
        fx.gamma = settings.gamma === undefined ? 1 : settings.gamma
        fx.temp = settings.temp || 0
        fx.tint = settings.tint || 0
        src.color = settings.color || Qt.rgba(0.5, 0.5, 0.5, 1)
        waitForRendering(fx)
        const img = grabImage(fx)
        return img.pixel(4, 4)
    }

    function near(a, b) { return Math.abs(a - b) <= 0.02 }

    function test_cases_data() {
        return [
            { tag: "neutral", s: {}, r: 0.5, g: 0.5, b: 0.5 },
            { tag: "temp 1 warms red and cools blue", s: { temp: 1 }, r: 0.65, g: 0.5, b: 0.35 },
            { tag: "tint 1 takes green", s: { tint: 1 }, r: 0.5, g: 0.35, b: 0.5 },
            { tag: "gain and lift", s: { gain: Qt.vector4d(0.5, 1, 1, 1), lift: Qt.vector4d(0, 0.1, 0, 0) }, r: 0.25, g: 0.6, b: 0.5 },
            { tag: "clamped before gamma", s: { lift: Qt.vector4d(0.9, 0, 0, 0), gamma: 0.5 }, r: 1.0, g: 0.25, b: 0.25 },
            { tag: "gamma 0 raises to the 100th power", s: { color: Qt.rgba(254 / 255, 0.5, 1, 1), gamma: 0 }, r: Math.pow(254 / 255, 100), g: 0, b: 1 },
        ]
    }

    function test_cases(data) {
        const p = pixelOf(data.s)
        verify(near(p.r, data.r), "red " + p.r + " expected " + data.r)
        verify(near(p.g, data.g), "green " + p.g + " expected " + data.g)
        verify(near(p.b, data.b), "blue " + p.b + " expected " + data.b)
    }
}
}
