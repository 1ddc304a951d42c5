// What the effects' draw tests set through the renderer's hook declarations (kept apart:
// those declarations and the node transforms' cannot share a file).
#include "render/render_hooks.h"

void effects_SetViewPosition(i32 x, i32 y, i32 z) {
    r3d_CurrentView.position[0] = x;
    r3d_CurrentView.position[1] = y;
    r3d_CurrentView.position[2] = z;
}

void effects_BindTransform(ModelHeader* model) {
    if (model) model->transformHandler = objtype_GetTransformHandler(model->drawType[0]);
}
