import QtQuick
import QtTest
import ZMApp

// The calibration service as the wizard reaches it: the singleton by name, its answers without
// a scan, and a scan that cannot start ending through the finished signal with its text.
Item {
    SignalSpy {
        id: finishedSpy
        target: Calibrator
        signalName: "finished"
    }

    TestCase {
        name: "Calibrator"

        function test_answersWithoutAScan() {
            compare(Calibrator.running, false)
            const q = Calibrator.quality()
            compare(q.ok, false)
            compare(q.warn, false)
            compare(q.reason, "No scan result")
            compare(Calibrator.meshResult(9, 6).length, 0)
            compare(Calibrator.footprintQuad().length, 0)
            compare(Calibrator.planes().length, 0)
            compare(Calibrator.planeRect(0, 16 / 9).length, 0)
            compare(Calibrator.camToProjector(0, [0, 0, 1, 0, 1, 1, 0, 1]).length, 0)
            compare(Calibrator.coverage(), 0)
            compare(Calibrator.saveScanImage("/tmp/calibrator-none/scan.png"), false)
        }

        // Output 57 is never open here: the scan ends at its first checks.
        function test_aScanWithoutAnOutputEndsWithItsText() {
            finishedSpy.clear()
            Calibrator.start(57, "capture://nothing", 1000, 0, 0, 1, 1)
            finishedSpy.wait(10000)
            compare(finishedSpy.count, 1)
            compare(finishedSpy.signalArguments[0][0], false)
            const err = finishedSpy.signalArguments[0][1]
            verify(err === "Presenter not ready" || err === "Output is not open", err)
            compare(Calibrator.status, err)
            compare(Calibrator.running, false)
        }
    }
}
