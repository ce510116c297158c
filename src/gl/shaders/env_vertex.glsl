// "env": the environment reflection of chrome-like parts.
void main()
{
    skin_vertex();
    color = gl_Color;
}
