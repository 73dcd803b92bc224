import QtQuick
import QtTest
import ZMApp

TestCase {
    name: "Registration"

    function test_serviceIsOneSharedSingleton() {
        verify(Feedback !== null)
        compare(Feedback.state, Feedback.Idle)
        Feedback.reset()
        compare(Feedback.status, "")
    }

    function test_enumerationsByClassName() {
        compare(Feedback.Idle, 0)
        compare(Feedback.Sending, 1)
        compare(Feedback.Sent, 2)
        compare(Feedback.Failed, 3)
        compare(Feedback.NoLog, 0)
        compare(Feedback.ThisSession, 1)
        compare(Feedback.PrevSession, 2)
    }

    function test_themeSingletonDocumentComesFromTheModule() {
        verify(Ui !== undefined && Ui !== null)
    }
}
