/* A game's view of the pad, for the real-kernel rig: SDL's game controller API as a game uses
 * it, run in the guest. It prints one line per thing it sees, flushed as it goes, so that the
 * scenario can wait for each:
 *
 *   joystick NAME / game-controller 0|1      each joystick SDL finds (at start and hot-plugged)
 *   mapping LINE                             SDL_GameControllerMapping() for it, once opened
 *   bind button|axis SDLNAME b3|a0|h0.1      what each of SDL's controls is bound to
 *   axis SDLNAME VALUE                       a controller axis moved (triggers included)
 *   button SDLNAME 1|0                       a controller button went down or up
 *   removed                                  the controller went away
 *
 * It ends on SIGTERM or SIGINT (SDL turns them into SDL_QUIT). No window: SDL_VIDEODRIVER=dummy
 * in its environment, since the guest has no display. */
#include <SDL.h>
#include <stdio.h>

static void print_bind(const char *kind, const char *name, SDL_GameControllerButtonBind bind) {
    switch (bind.bindType) {
    case SDL_CONTROLLER_BINDTYPE_BUTTON:
        printf("bind %s %s b%d\n", kind, name, bind.value.button);
        break;
    case SDL_CONTROLLER_BINDTYPE_AXIS:
        printf("bind %s %s a%d\n", kind, name, bind.value.axis);
        break;
    case SDL_CONTROLLER_BINDTYPE_HAT:
        printf("bind %s %s h%d.%d\n", kind, name, bind.value.hat.hat, bind.value.hat.hat_mask);
        break;
    default:
        break; /* bound to nothing: not printed */
    }
}

static SDL_GameController *open_controller(int index) {
    const char *name = SDL_JoystickNameForIndex(index);
    printf("joystick %s\n", name ? name : "(no name)");
    int is_controller = SDL_IsGameController(index);
    printf("game-controller %d\n", is_controller ? 1 : 0);
    if (!is_controller) return NULL;
    SDL_GameController *pad = SDL_GameControllerOpen(index);
    if (!pad) {
        printf("open-failed %s\n", SDL_GetError());
        return NULL;
    }
    char *mapping = SDL_GameControllerMapping(pad);
    printf("mapping %s\n", mapping ? mapping : "(none)");
    SDL_free(mapping);
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++)
        print_bind("button", SDL_GameControllerGetStringForButton((SDL_GameControllerButton)b),
                   SDL_GameControllerGetBindForButton(pad, (SDL_GameControllerButton)b));
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++)
        print_bind("axis", SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)a),
                   SDL_GameControllerGetBindForAxis(pad, (SDL_GameControllerAxis)a));
    printf("opened\n");
    return pad;
}

int main(void) {
    setvbuf(stdout, NULL, _IOLBF, 0);
    /* No window ever has the focus here: take the controller's events all the same. */
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        printf("init-failed %s\n", SDL_GetError());
        return 1;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    printf("sdl %d.%d.%d\n", v.major, v.minor, v.patch);
    SDL_GameController *pad = NULL;
    SDL_JoystickID pad_id = -1;
    for (;;) {
        SDL_Event e;
        if (!SDL_WaitEvent(&e)) {
            printf("wait-failed %s\n", SDL_GetError());
            break;
        }
        if (e.type == SDL_QUIT) break;
        switch (e.type) {
        case SDL_JOYDEVICEADDED:
            /* Every joystick, controller or not (a controller also comes as
             * SDL_CONTROLLERDEVICEADDED, after this): the one place each is opened. */
            if (!pad) {
                pad = open_controller(e.jdevice.which);
                if (pad) pad_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
            } else {
                printf("joystick %s\n", SDL_JoystickNameForIndex(e.jdevice.which));
            }
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (pad && e.cdevice.which == pad_id) {
                SDL_GameControllerClose(pad);
                pad = NULL;
                pad_id = -1;
                printf("removed\n");
            }
            break;
        case SDL_CONTROLLERAXISMOTION:
            printf("axis %s %d\n",
                   SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)e.caxis.axis),
                   e.caxis.value);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            printf("button %s %d\n",
                   SDL_GameControllerGetStringForButton((SDL_GameControllerButton)e.cbutton.button),
                   e.cbutton.state == SDL_PRESSED ? 1 : 0);
            break;
        default:
            break;
        }
    }
    if (pad) SDL_GameControllerClose(pad);
    SDL_Quit();
    printf("quit\n");
    return 0;
}
