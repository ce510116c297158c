// "norm_env": the environment reflection with a normal map.
void main()
{
    skin_vertex();
    color = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
