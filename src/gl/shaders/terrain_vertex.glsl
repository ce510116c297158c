// "terrain": lights the terrain with its baked normal and specular tiles.
void main()
{
    pass_lighting(false);
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    viewer = eye.xyz / eye.w;
    gl_Position = ftransform();
}
