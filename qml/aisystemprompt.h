#pragma once

#include <QString>

// The assistant's system prompt: one paragraph that tells the model how a show is built here,
// with the composition canvas and the frame rate of the open show written in.
class AiSystemPrompt
{
public:
    static QString text(int canvasW, int canvasH, double fps);
};
